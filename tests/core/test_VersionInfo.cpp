/*
 * Checks how dotted version strings become the texts a version display shows. ParseVersionNumbers
 * splits a string into four integers, and BuildVersionInfo uses such strings from a
 * VersionResource: the file version gives the number and letter, the product version gives the
 * build date. GetVersionInfo takes no resource, so its result is compared with text rebuilt here
 * from the build's own macros. Most checks are tables of inputs and expected texts, traced by
 * input or by wanted text.
 */
#include "core/VersionInfo.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "qw_version.h"

namespace {

TEST(VersionInfo, ParseVersionNumbersNeedsThreeSeparators) {
    struct Case {
        const char* text;
        bool ok;
        int a, b, c, d;
    };
    // Dot, comma, semicolon, colon and tab all separate numbers. Leading blanks are skipped, a
    // part without digits counts as 0, and trailing letters are ignored, so " 7. -3.x.12z" gives
    // 7, -3, 0, 12.
    const Case cases[] = {
        {"1.2.3.1", true, 1, 2, 3, 1},    {"0,4;5:19", true, 0, 4, 5, 19},
        {"0\t4.5.19", true, 0, 4, 5, 19}, {" 7. -3.x.12z", true, 7, -3, 0, 12},
        {"1.2.3.4.5", true, 1, 2, 3, 4},  // the fourth is read as far as it goes
        {"...", true, 0, 0, 0, 0},        {"1.2.3", false, -9, -9, -9, -9},
        {"", false, -9, -9, -9, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The value -9 marks outputs that were not written: with fewer than three separators the
        // parser returns false and must leave all four alone.
        int a = -9, b = -9, cc = -9, d = -9;
        EXPECT_EQ(ParseVersionNumbers(c.text, a, b, cc, d), c.ok);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(cc, c.c);
        EXPECT_EQ(d, c.d);
    }
}

TEST(VersionInfo, VersionTextJoinsNumberLetterAndBuildDate) {
    struct Case {
        std::optional<std::string> fileVersion;
        std::optional<std::string> productVersion;
        const char* want;
    };
    const Case cases[] = {
        {"0.4.5.19", "20.20.7.15", "Version 4.5s   15 July 2020"},
        {"1.2.3.1", "20.20.7.5", "Version 1.2.3a   05 July 2020"},
        {"0.4.5.0", "19.99.12.31", "Version 4.5`   31 December 1999"},
        {"0.4.5.19", "20.24.2.29", "Version 4.5s   29 February 2024"},
        {"0.4.5.19", "20.20.2.30", "Version 4.5s   Invalid DateTime"},
        {"0.4.5.19", "20.20.13.1", "Version 4.5s   Invalid DateTime"},
        {"0.4.5.19", "19.0.2.29", "Version 4.5s   Invalid DateTime"},
        {"1.2", "20.20.7.15", "Invalid Version!  15 July 2020"},
        {std::nullopt, "20.20.7.15", "Unknown Version!  15 July 2020"},
        {"0.4.5.19", "2020-07-15", "Version 4.5s  Invalid Date! "},
        {"0.4.5.19", std::nullopt, "Version 4.5s  Unknown Date! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        VersionResource r;
        r.fileVersion = c.fileVersion;
        r.productVersion = c.productVersion;
        // Product starts non-empty to show that a resource without a product name overwrites it
        // with an empty string.
        std::string desc, comments, legal, version, product = "kept?";
        BuildVersionInfo(&r, desc, comments, legal, version, product);
        EXPECT_EQ(version, c.want);
        EXPECT_EQ(desc, "");
        // These three blanks are the separator between comments and company name, kept even when
        // both are absent.
        EXPECT_EQ(comments, "   ");
        EXPECT_EQ(legal, "");
        EXPECT_EQ(product, "");
    }
}

TEST(VersionInfo, OtherTextsAndMissingResource) {
    VersionResource r;
    r.productName = "QuenfelW";
    r.fileDescription = "Bat call analysis";
    r.comments = "Written by A. Maker";
    r.companyName = "Maker Software";
    r.legalCopyright = "(c) 2020";
    r.fileVersion = "0.4.5.19";
    r.productVersion = "20.20.7.15";
    std::string desc, comments, legal, version, product;
    BuildVersionInfo(&r, desc, comments, legal, version, product);
    EXPECT_EQ(desc, "Bat call analysis");
    EXPECT_EQ(comments, "Written by A. Maker   Maker Software");
    EXPECT_EQ(legal, "(c) 2020");
    EXPECT_EQ(product, "QuenfelW");

    r.comments.reset();
    BuildVersionInfo(&r, desc, comments, legal, version, product);
    EXPECT_EQ(comments, "   Maker Software");

    // With no resource at all, product keeps its old content while the other texts are replaced,
    // unlike a resource that merely lacks the name.
    product = "before";
    BuildVersionInfo(nullptr, desc, comments, legal, version, product);
    EXPECT_EQ(version, "Version unknown");
    EXPECT_EQ(desc, "");
    EXPECT_EQ(comments, "");
    EXPECT_EQ(legal, "");
    EXPECT_EQ(product, "before");
}

TEST(VersionInfo, CompiledInValuesComeFromTheBuild) {
    std::string desc, comments, legal, version, product;
    GetVersionInfo(desc, comments, legal, version, product);

    // Version numbers: the project version padded to four parts.
    char numbers[64];
    const int tweak = QW_VERSION_TWEAK;  // the build letter
    // Same rule as in the table above: major 0 is dropped, so 0.4.5 prints as 4.5. A tweak of 1
    // prints as 'a'.
    if (QW_VERSION_MAJOR == 0)
        std::snprintf(numbers, sizeof numbers, "Version %d.%d%c  ", QW_VERSION_MINOR, QW_VERSION_PATCH,
                      static_cast<char>(96 + tweak));
    else
        std::snprintf(numbers, sizeof numbers, "Version %d.%d.%d%c  ", QW_VERSION_MAJOR, QW_VERSION_MINOR,
                      QW_VERSION_PATCH, static_cast<char>(96 + tweak));
    // Build date "YYYY-MM-DD" shown as "DD Month YYYY".
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    int y = 0, m = 0, d = 0;
    // Must stop the test on failure, since m would stay 0 and months[m - 1] would read before the
    // array.
    ASSERT_EQ(std::sscanf(QW_BUILD_DATE, "%d-%d-%d", &y, &m, &d), 3);
    char date[64];
    std::snprintf(date, sizeof date, "%02d %s %d", d, months[m - 1], y);

    // The number text ends in two blanks and this adds a third, giving the same gap before the day
    // as in the table cases.
    EXPECT_EQ(version, std::string(numbers) + " " + date);
    EXPECT_EQ(product, "test_core");
}

}  // namespace
