/*
 * Decodes a byte stream one byte at a time into values, markers and information bytes. Decode
 * sorts the byte, Begin and Append build up a value from 7-bit groups, lowest first, and Emit
 * hands it over. A value is complete only when a later byte of 0x80 or more arrives.
 */
#include "devices/LiveStreamDecoder.h"

LiveStreamDecoder::Event LiveStreamDecoder::Emit() {
    if (groups == 0) return Event::None;
    const bool fits = groups <= kMaxGroups && sum <= 0x7FFFFFFFu;
    // A run that is too long or needs more than 31 bits leaves 0 here.
    value = fits ? static_cast<std::uint32_t>(sum) : 0;
    sum = 0;
    groups = 0;
    return fits ? Event::Value : Event::DroppedValue;
}

void LiveStreamDecoder::Begin(std::uint8_t lead) {
    sum = lead & 0x7Fu;
    groups = 1;
}

void LiveStreamDecoder::Append(std::uint8_t group) {
    // Past the cap the run is only counted: it is dropped when it ends.
    if (groups < kMaxGroups) sum |= static_cast<std::uint64_t>(group & 0x7Fu) << (7 * groups);
    // Stops one above kMaxGroups, which is what Emit recognises as too long.
    if (groups <= kMaxGroups) ++groups;
}

LiveStreamDecoder::Event LiveStreamDecoder::Decode(std::uint8_t byte) {
    if (informationMode) {
        if (byte == 0) {
            informationMode = false;
            return Event::None;
        }
        info = byte;
        return Event::Info;
    }
    if (byte < 0x80) {
        switch (marker) {
        case 0:
            // Data bytes with no lead (after a complete marker) carry nothing.
            if (groups > 0) Append(byte);
            return Event::None;
        case 1:
        case 2: Begin(0x80); break;
        // 80 FF followed by data was no marker: FF is the lead, so 80 FF 05 begins as 127 + 5 *
        // 128 = 767.
        default: Begin(0xFF); break;
        }
        marker = 0;
        Append(byte);
        return Event::None;
    }
    if (byte == 0x80) {
        switch (marker) {
        case 0: {
            const Event e = Emit();
            marker = 1;
            return e;
        }
        case 1: marker = 2; return Event::None;
        case 2: marker = 0; return Event::Overflow;
        default: marker = 0; return Event::HalfFull;
        }
    }
    if (marker == 1 && byte == 0x81) {
        marker = 0;
        informationMode = true;
        return Event::None;
    }
    if (marker == 1 && byte == 0xFF) {
        marker = 3;
        return Event::None;
    }
    const Event e = Emit();
    Begin(byte);
    return e;
}
