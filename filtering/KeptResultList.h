#pragma once
// The calls a filter engine keeps while its keep-results switch is on:
// copies of the sent records in the order they were added, with a read
// cursor. Reading from the first entry also refreshes every entry's
// neighbour gaps (Prev, Next, TBC) from the start times.
//
// Owned by one engine and used on its thread only.
#include <cstddef>
#include <vector>

#include "formats/VRfilterResult.h"

class KeptResultList {
public:
    // Gaps of 10 s or more between two kept calls count as no neighbour.
    static constexpr std::int64_t kNeighbourLimit = 10'000'000;  // us

    KeptResultList() = default;

    void Add(const VRfilterResult& r) { entries.push_back(r); }
    void RemoveAll();
    std::size_t GetCount() const { return entries.size(); }

    // Empty: target cleared, 0. One entry: target = a copy with Prev, Next
    // and TBC 0 (the entry itself unchanged), 1. More: every entry's Prev,
    // Next and TBC are recomputed and stored; the cursor goes to the first
    // entry, target = its copy, 1.
    int GetFirst(VRfilterResult& target);
    // The entry after the cursor into target, 1; at the end the cursor stays,
    // target is cleared, 0.
    int GetNext(VRfilterResult& target);

private:
    std::vector<VRfilterResult> entries;
    std::size_t cursor = 0;
};
