// The request a later start sends the running instance: what it writes is
// read back whole, and nothing else is taken.
#include "platform/InstanceRequest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::InstanceHandshake;
using platform::InstanceRequestText;
using platform::ParseInstanceRequest;

// Sends each path through the writer and straight back through the parser. The samples hold a
// percent sign, blanks, a tab, a carriage return and a byte above 0x7F, none of which may be lost
// or changed.
TEST(InstanceRequest, PathsComeBackByteForByte) {
    for (const std::string path : {"/data/N0101.12#", "/data/a b/%41 night\xe4.zc", "/x\ty\r.zc", "/"}) {
        const std::string text = InstanceRequestText(path);
        EXPECT_EQ(text.find('\n'), InstanceHandshake().size() - 1) << "one line end inside: the handshake's";
        std::string back;
        ASSERT_TRUE(ParseInstanceRequest(text, back)) << path;
        EXPECT_EQ(back, path);
    }
    // Starts as "x" so that the empty result proves the parser wrote to it. An empty path is a
    // valid request, yet a bare "open " line is refused in the next test, so the writer must give
    // it another form.
    std::string none = "x";
    EXPECT_TRUE(ParseInstanceRequest(InstanceRequestText(""), none));
    EXPECT_EQ(none, "") << "come to the front only";
    EXPECT_EQ(InstanceRequestText("/a b"), InstanceHandshake() + "open %2Fa%20b\n");
}

TEST(InstanceRequest, AnythingElseIsRefused) {
    const std::string hello = InstanceHandshake();
    // The path rule applies after decoding: %61.zc becomes a.zc, which is relative and refused.
    const struct {
        const char* why;
        std::string message;
    } bad[] = {
        {"nothing", ""},
        {"the handshake alone", hello},
        {"another handshake", "ViretaAreYouMe_{0}\nopen %2Fa\n"},
        {"no line end", hello + "open %2Fa"},
        {"a relative path", hello + "open a.zc\n"},
        {"an encoded relative path", hello + "open %61.zc\n"},
        {"an unknown request", hello + "run /bin/sh\n"},
        {"a raw blank", hello + "open /tmp/a b\n"},
        {"a raw slash", hello + "open /tmp\n"},
        {"a broken escape", hello + "open %2Fa%2\n"},
        {"a bad escape", hello + "open %2Fa%G0\n"},
        {"an encoded NUL", hello + "open %2Fa%00b\n"},
        {"an encoded line end", hello + "open %2Fa%0Ab\n"},
        {"a second line", hello + "open %2Fa\n\n"},
        {"an empty open", hello + "open \n"},
        {"too long", hello + "open %2F" + std::string(platform::kMaxInstanceRequest, 'a') + "\n"},
    };
    for (const auto& b : bad) {
        // Filled before the call, so a refusal must also clear the caller's string.
        std::string path = "x";
        EXPECT_FALSE(ParseInstanceRequest(b.message, path)) << b.why;
        EXPECT_EQ(path, "") << b.why;
    }
}

}  // namespace
