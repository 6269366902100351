#pragma once
// Description of one channel of a ZCA file (one 512-byte channel block).
// Numeric fields are signed 32-bit in the unit noted; kUnset marks a field
// that is not set. Only DivisionRatio is interpreted by the file operations;
// every other field is carried from file to file unchanged.
#include <cstdint>
#include <string>

class ChannelData {
public:
    static constexpr int32_t kUnset = -500000000;

    ChannelData();
    virtual ~ChannelData() = default;
    ChannelData(const ChannelData&) = default;
    ChannelData& operator=(const ChannelData&) = default;

    void CopyFrom(const ChannelData& other) { *this = other; }
    void SetDivisionRatio(int d) { DivisionRatio = d; }
    // The channel text (Name): padded with blanks to 32 characters, or cut
    // to its first 32.
    void SetIdText(const std::string& text) {
        Name = text.substr(0, 32);
        Name.resize(32, ' ');
    }

    // Packs into / unpacks from a channel block (channel number i, 1-based).
    void WriteBlock(uint8_t* block, int channelNumber) const;
    void ReadBlock(const uint8_t* block);

    std::string Name;      // 32 characters, raw
    std::string Label;     // 16 characters, raw
    int32_t Latitude;      // millionths of a degree
    int32_t Longitude;     // millionths of a degree
    int32_t Elevation;     // hundredths of a metre (written in whole metres)
    std::string GridZone;  // 3 characters
    int32_t GridX;         // ten-thousandths
    int32_t GridY;         // ten-thousandths
    int32_t Angle1;        // thousandths of a degree
    int32_t Angle2;        // thousandths of a degree
    int32_t PositionX;     // thousandths
    int32_t PositionY;     // thousandths
    int32_t PositionZ;     // thousandths
    int DivisionRatio;     // of the channel's detector
    std::string Notes;     // up to 348 characters
};
