#include "core/VRcalc.h"

int VRcalc::DecodeZcInterval(const unsigned char* data, int length, int& position,
                             std::int64_t& previous, std::int64_t& result, int& status,
                             int& runCount) const {
    if (!data || position < 0 || position >= length) return 0;
    if (data[position] >= 0xE0) {
        if (position + 1 >= length) return 0;
        status = data[position] & 3;
        runCount = data[position + 1];
        position += 2;
        if (position >= length) return 0;
    }
    const unsigned char b = data[position];
    if (b < 0x80) {
        result = previous + (b <= 63 ? b : b - 128);
        previous = result;
        position += 1;
    } else if ((b & 0x60) == 0x60) {
        result = 0;  // a run code straight after a run code
    } else {
        const int following = 1 + ((b & 0x60) >> 5);
        if (position + following >= length) return 0;
        std::int64_t raw = b & 0x1F;
        for (int k = 1; k <= following; ++k) raw = raw * 256 + data[position + k];
        result = raw;
        previous = raw;
        position += following + 1;
    }
    if (runCount != 0)
        --runCount;
    else
        status = 2;
    return 1;
}
