#include "devices/LiveStreamDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Decodes bytes into a readable trace: "v389" a value, "i12" an information
// byte (hex), "H" half full, "O" overflow, "D" a dropped value.
std::string Trace(const std::vector<int>& bytes, LiveStreamDecoder* keep = nullptr) {
    LiveStreamDecoder local;
    LiveStreamDecoder& d = keep ? *keep : local;
    std::string out;
    for (int b : bytes) {
        char text[16] = {};
        switch (d.Decode(static_cast<std::uint8_t>(b))) {
        case LiveStreamDecoder::Event::Value: std::snprintf(text, sizeof text, "v%u ", d.GetValue()); break;
        case LiveStreamDecoder::Event::Info: std::snprintf(text, sizeof text, "i%02X ", d.GetInfoByte()); break;
        case LiveStreamDecoder::Event::HalfFull: out += "H "; break;
        case LiveStreamDecoder::Event::Overflow: out += "O "; break;
        case LiveStreamDecoder::Event::DroppedValue: out += "D "; break;
        case LiveStreamDecoder::Event::None: break;
        }
        out += text;
    }
    return out;
}

}  // namespace

TEST(LiveStreamDecoder, StreamGrammar) {
    struct Case {
        std::vector<int> bytes;
        const char* trace;
    };
    const Case cases[] = {
        {{0x85, 0x03, 0x90}, "v389 "},        // 5 + 3*128, emitted at the next lead
        {{0x81, 0x80, 0x80, 0x80}, "v1 O "},  // one 1, then overflow
        {{0x87, 0x80, 0xFF, 0x80}, "v7 H "},  // value once, then half full
        {{0x80, 0x81, 0x12, 0x9A, 0x00, 0x83, 0x84}, "i12 i9A v3 "},
        {{0x80, 0x05, 0x85}, "v640 "},                           // 0x80 leads a value with low bits 0
        {{0x80, 0x80, 0x05, 0x85}, "v640 "},                     // so does 0x80 after 0x80 0x80
        {{0x80, 0xFF, 0x05, 0x85}, "v767 "},                     // 0x7F + 5*128, led by 0xFF
        {{0xFF, 0x81}, "v127 "},                                 // 0xFF and 0x81 as plain leads
        {{0x80, 0x80}, ""},                                      // a lone marker is no value
        {{0x80, 0x80, 0x80, 0x05, 0x86}, "O "},                  // stray data after a marker: nothing
        {{0x81, 0x7F, 0x7F, 0x7F, 0x07, 0x80}, "v2147483521 "},  // five groups, 31 bits
        {{0x80, 0x00, 0x00, 0x00, 0x10, 0x85}, "D "},            // five groups beyond 31 bits
        {{0x81, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x82}, "D "},  // 21 groups
        {{0x81, 1, 1, 1, 1, 1, 1, 0x82, 0x83}, "D v2 "},                                // the next value is whole again
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Trace(c.bytes), c.trace) << ::testing::PrintToString(c.bytes);
    }
}

TEST(LiveStreamDecoder, ResetForgetsHalfAValueAndInformationMode) {
    LiveStreamDecoder d;
    Trace({0x85, 0x03, 0x80, 0x81, 0x44}, &d);
    EXPECT_TRUE(d.InInformationMode());
    d.Reset();
    EXPECT_FALSE(d.InInformationMode());
    EXPECT_EQ(Trace({0x86, 0x87}, &d), "v6 ");
}
