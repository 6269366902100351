/*
 * Decodes one interval per call from a byte stream in which a value is either a small change from
 * the previous interval or an absolute number of two to four bytes. A run code ahead of a value
 * sets a status for a stretch of values. The caller keeps position, previous, status and runCount
 * between calls and hands them back as they were left, since each call continues from them.
 */
#include "core/VRcalc.h"
#include "core/ZcIntervalCode.h"

int VRcalc::DecodeZcInterval(const unsigned char* data, int length, int& position, std::int64_t& previous,
                             std::int64_t& result, int& status, int& runCount) const {
    using Code = ZcIntervalCode;
    if (!data || position < 0 || position >= length) return 0;
    if (data[position] >= Code::kRunCode) {
        if (position + 1 >= length) return 0;
        status = data[position] & Code::kRunStatusMask;
        runCount = data[position + 1];
        position += 2;
        if (position >= length) return 0;
    }
    const unsigned char b = data[position];
    if (b < Code::kFirstLongCode) {
        result = previous + ((b & Code::kChangeSign) == 0 ? b : b - (Code::kChangeMask + 1));
        previous = result;
        position += 1;
    } else if (b >= Code::kRunCode) {
        result = 0;  // a run code straight after a run code
    } else {
        // 0x80, 0xA0, 0xC0: one, two or three bytes follow the first.
        const int following = 1 + ((b - Code::kAbsolute2) >> 5);
        // The whole value must lie inside the data before any of it is read: a first byte of 0xA0
        // gives following = 2, so the byte at position + 2 must exist. previous is still untouched
        // at this point.
        if (position + following >= length) return 0;
        std::int64_t raw = b & Code::kAbsoluteValueMask;
        for (int k = 1; k <= following; ++k) raw = raw * 256 + data[position + k];
        result = raw;
        previous = raw;
        position += following + 1;
    }
    // The value decoded in the same call as the run code counts too. With a count of 3 this call
    // leaves 2, the next two leave 1 and 0, and the fourth sets status back to 2.
    if (runCount != 0)
        --runCount;
    else
        status = 2;
    return 1;
}
