/*
 * Holds kept results in the order added and reads them back through a cursor. GetFirst works out
 * the gaps between neighbours and rewinds; GetNext then hands out copies with those gaps. Entries
 * added later have no fresh gaps until GetFirst runs again.
 */
#include "filtering/KeptResultList.h"

namespace {

// The smaller of two gaps where 0 means absent (both absent: 0).
std::int32_t SmallerPresent(std::int32_t a, std::int32_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}

}  // namespace

void KeptResultList::RemoveAll() {
    entries.clear();
    cursor = 0;
}

int KeptResultList::GetFirst(VRfilterResult& target) {
    cursor = 0;
    if (entries.empty()) {
        target.Clear();
        return 0;
    }
    if (entries.size() == 1) {
        target = entries[0];
        target.Prev = 0;
        target.Next = 0;
        target.TBC = 0;
        return 1;
    }
    for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
        VRfilterResult& earlier = entries[k];
        VRfilterResult& later = entries[k + 1];
        // With starts at 0, 100000 and 180000 us the middle entry gets Prev 100000, Next 80000 and
        // TBC 80000. Its TBC has to wait for this pass, because Prev was set in the pass before.
        std::int64_t g = (later.StartTime - earlier.StartTime).GetValue();
        // Out-of-order entries give a negative gap; like a long one it is
        // no neighbour within the limit.
        if (g >= kNeighbourLimit || g <= -kNeighbourLimit) g = 0;
        later.Prev = static_cast<std::int32_t>(g);
        earlier.Next = static_cast<std::int32_t>(g);
        earlier.TBC = SmallerPresent(earlier.Prev, earlier.Next);
    }
    VRfilterResult& last = entries.back();
    last.Next = 0;
    last.TBC = last.Prev;
    target = entries[0];
    return 1;
}

int KeptResultList::GetNext(VRfilterResult& target) {
    // Adding 1 to the cursor, not subtracting from the size, keeps an empty list from wrapping
    // below 0.
    if (cursor + 1 < entries.size()) {
        ++cursor;
        target = entries[cursor];
        return 1;
    }
    if (!entries.empty()) cursor = entries.size() - 1;
    target.Clear();
    return 0;
}
