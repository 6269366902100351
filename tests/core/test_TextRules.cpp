#include "core/TextRules.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

std::string Through(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Through(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = TextRules::VPrintf(format, args);
    va_end(args);
    return text;
}

}  // namespace

// A caller's own "..." formats to any length: a 2000-byte path is not cut.
TEST(TextRules, VPrintfKeepsALongPathWhole)
{
    const std::string path = "/" + std::string(1999, 'p');
    EXPECT_EQ(Through("Cannot open file %s\n", path.c_str()), "Cannot open file " + path + "\n");
    EXPECT_EQ(Through("%d-%s", 7, ""), "7-");
    EXPECT_EQ(Through("%s", ""), "");
}
