/*
 * Checks the text helpers behind a recording's header: packing six fields into 275 characters and
 * unpacking them, putting a species label in front of others, and turning a position into text.
 * Compose also changes the fields it is given, so a caller sees what was cut off.
 */
#include "app/HeaderFields.h"

#include <gtest/gtest.h>

using namespace HeaderFields;

TEST(HeaderFields, SplitAndComposeKeepTheFixedLayout) {
    Fields f = {"T1", "20240501", "Loch Ness", "Myotis", "spec", std::string(200, 'n')};
    const std::string header = Compose(f);
    ASSERT_EQ(header.size(), 275u);
    EXPECT_EQ(f[5].size(), 153u);  // the field keeps its cut value
    EXPECT_EQ(header.substr(0, 8), "T1      ");
    EXPECT_EQ(header.substr(56, 7), "Myotis ");
    // The last field starts at 122 and gets the remaining 153 characters, 275 in all.
    EXPECT_EQ(header.substr(122), std::string(153, 'n'));
    const Fields raw = Split(header, false);
    EXPECT_EQ(raw[2], "Loch Ness" + std::string(31, ' '));
    const Fields trimmed = Split(header, true);
    EXPECT_EQ(trimmed[3], "Myotis");
    EXPECT_EQ(trimmed[4], "spec");
    // A short text gives the fields it reaches; the others are empty.
    const Fields part = Split("Tape1234Date", true);
    EXPECT_EQ(part[1], "Date");
    EXPECT_EQ(part[2], "");
    Fields empty;
    EXPECT_EQ(Compose(empty), std::string(275, ' '));
}

TEST(HeaderFields, AddingSpeciesAndPositions) {
    struct Case {
        const char* species;
        const char* label;
        std::string expect;
    } cases[] = {
        {"Myotis", "Eptesicus", "Eptesicus,Myotis"},
        {"   ", "Ept", "Ept"},
        {" Myo ", "Pip", "Pip,Myo"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTU", "Label",
         std::string("Label,ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQR")},
    };
    // The new label goes in front and the result is cut to 50 characters: "Label," and the 47
    // letters make 53, so "STU" is lost.
    for (const Case& c : cases) EXPECT_EQ(AddSpecies(c.species, c.label), c.expect) << c.species;

    // The sign moves into the hemisphere letter, and the number is written without it.
    const PositionText p = FormatPosition(-33.5, 151.25, 12.5);
    EXPECT_EQ(p.latitude, "33.50000");
    EXPECT_EQ(p.latitudeHemisphere, "S");
    EXPECT_EQ(p.longitude, "151.25000");
    EXPECT_EQ(p.longitudeHemisphere, "E");
    EXPECT_EQ(p.altitude, "13");
    EXPECT_EQ(p.datum, "WGS84");
    const PositionText w = FormatPosition(51.0, -1.5, -2.7);
    EXPECT_EQ(w.latitudeHemisphere, "N");
    EXPECT_EQ(w.longitude, "  1.50000");
    EXPECT_EQ(w.longitudeHemisphere, "W");
    EXPECT_EQ(w.altitude, "-2");
}
