#pragma once
// The storage module's live byte stream, decoded one byte at a time.
//
// A value is a run of 7-bit groups, least significant first: a lead byte
// with bit 7 set carries the lowest seven bits, the data bytes after it (bit
// 7 clear) seven more each. A value is complete when the next byte with bit 7
// set arrives. 0x80 opens a marker: 0x80 0x80 0x80 overflow, 0x80 0xFF 0x80
// half full, 0x80 0x81 information mode (every byte up to a 0x00 is an
// information byte). 0x80 or 0xFF after a lone 0x80 lead a value.
//
// A value never exceeds 32 bits: runs of more than five groups, and values
// above the largest signed 32-bit number (an interval of 35 minutes), are not
// wrapped into a wrong interval but reported as DroppedValue.
//
// No thread safety; one stream per object.
#include <cstdint>

class LiveStreamDecoder {
public:
    enum class Event { None, Value, Info, HalfFull, Overflow, DroppedValue };
    static constexpr int kMaxGroups = 5;

    void Reset() { *this = LiveStreamDecoder(); }
    Event Decode(std::uint8_t byte);
    // The value of the last Value event (0 .. 2^31 - 1).
    std::uint32_t GetValue() const { return value; }
    // The byte of the last Info event (never 0).
    std::uint8_t GetInfoByte() const { return info; }
    bool InInformationMode() const { return informationMode; }

private:
    // Completes the pending value, if any, and leaves no groups pending.
    Event Emit();
    void Begin(std::uint8_t lead);
    void Append(std::uint8_t group);

    std::uint64_t sum = 0;
    int groups = 0;  // groups received for the pending value (may pass kMaxGroups)
    int marker = 0;  // 0; 1 after 0x80; 2 after 0x80 0x80; 3 after 0x80 0xFF
    bool informationMode = false;
    std::uint32_t value = 0;
    std::uint8_t info = 0;
};
