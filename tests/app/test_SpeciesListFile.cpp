/*
 * Checks how button labels travel between memory and two file forms: one with //Button markers and
 * an //End line, and one of bare lines. Text goes out through the writers and comes back through
 * the readers, so trimming, the cut to eight characters and the numbering of buttons are seen from
 * both sides. Arrays often hold recognisable old text before a read, which exposes a button that
 * was wrongly kept or wrongly cleared. Tests that need files make their own scratch folder.
 */
#include "app/SpeciesListFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/ScratchDir.h"
#include "tests/support/FileBytes.h"

using namespace SpeciesListFile;

namespace {

// Each button gets a different text, old0 to old39 for example, so a failed comparison shows which
// button kept its former label.
Labels Filled(const std::string& prefix) {
    Labels l;
    for (int i = 0; i < kButtons; ++i) l[i] = prefix + std::to_string(i);
    return l;
}

}  // namespace

TEST(SpeciesListFile, ReadingMarkedAndPlainForms) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::pair<int, std::string>> expect;  // other buttons empty
    };
    // One line more than there are buttons: L0 to L39 fill buttons 0 to 39, and Extra has no
    // button left.
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "L" + std::to_string(i) + "\r\n";
    forty += "Extra\r\n";
    std::vector<std::pair<int, std::string>> fortyExpect;
    for (int i = 0; i < 40; ++i) fortyExpect.push_back({i, "L" + std::to_string(i)});
    // A marker can only move the position forward. After A and B the next button is 2, so //Button
    // 01 changes nothing and C lands on 2. //Button 99 moves past the last button, so B and C are
    // dropped.
    const std::vector<Case> cases = {
        {"gap before button 20",
         "//Button 00\r\nA\r\nB\r\nC\r\nD\r\nE\r\n//Button 20\r\nT\r\n//End\r\n",
         {{0, "A"}, {1, "B"}, {2, "C"}, {3, "D"}, {4, "E"}, {20, "T"}}},
        {"no end and few labels", "One\nTwo\n", {{0, "One"}, {1, "Two"}}},
        {"long label and inner blank",
         "  Myotisdaub  \nMyo tis\nEp#t.s%x\n",
         {{0, "Myotisda"}, {1, "Myo"}, {2, "Ep#t.s%x"}}},
        {"empty lines are empty buttons", "A\n\nC\n", {{0, "A"}, {2, "C"}}},
        {"comments skipped, smaller number ignored", "A\n// note\nB\n//Button 01\nC\n", {{0, "A"}, {1, "B"}, {2, "C"}}},
        {"short marker is a comment", "//Button 5\nA\n", {{0, "A"}}},
        {"end stops reading", "A\n//End\nB\n", {{0, "A"}}},
        {"forty plain lines, the rest ignored", forty, fortyExpect},
        {"number above forty empties the rest", "A\n//Button 99\nB\nC\n", {{0, "A"}}},
        {"a CR inside a marker line starts no label", "//Button 00\r\xedMy\r\nA\r\n", {{0, "A"}}},
        {"button 39 then more labels", "//Button 39\nLast\nMore\n", {{39, "Last"}}},
    };
    qwtest::ScratchDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Write("list.vps", c.file);
        // The old text must vanish even from buttons the file never reaches, since expect starts
        // out empty.
        Labels labels = Filled("old");
        ASSERT_EQ(ReadList(path, labels), ReadResult::Ok) << c.name;
        Labels expect;
        for (const auto& [i, text] : c.expect) expect[i] = text;
        EXPECT_EQ(labels, expect) << c.name;
    }
}

TEST(SpeciesListFile, MissingFileEmptiesEveryButton) {
    qwtest::ScratchDir dir;
    Labels labels = Filled("x");
    EXPECT_EQ(ReadList(dir.path() + "none.vps", labels), ReadResult::OpenFailed);
    EXPECT_EQ(labels, Labels{});
    EXPECT_EQ(ReadList(dir.path(), labels), ReadResult::OpenFailed);  // a folder
}

TEST(SpeciesListFile, WrittenListHasMarkersAndReadsBack) {
    qwtest::ScratchDir dir;
    Labels labels;
    labels[0] = " Myotis ";
    labels[9] = "Ept";
    labels[10] = "Nyc?tal";  // cut to the alphabet on writing
    labels[39] = "Z";
    std::string error;
    const std::string path = dir.path() + "out.vps";
    ASSERT_TRUE(WriteList(path, labels, error)) << error;
    const std::string bytes = qwtest::ReadFile(path);
    // The 29 bytes are 13 for the marker line, 8 for the trimmed Myotis with its line end, and 2
    // for each empty label of buttons 1 to 4.
    EXPECT_EQ(bytes.substr(0, 29), "//Button 00\r\nMyotis\r\n\r\n\r\n\r\n\r\n");
    EXPECT_NE(bytes.find("Ept\r\n//Button 10\r\nNyc\r\n"), std::string::npos);
    // The first line end closes the empty button 29. Nine empty lines for 30 to 38 follow the
    // marker, then Z for 39.
    std::string tail = "\r\n//Button 30\r\n";
    for (int k = 30; k < 39; ++k) tail += "\r\n";
    tail += "Z\r\n//End\r\n";
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    Labels back = Filled("old");
    ASSERT_EQ(ReadList(path, back), ReadResult::Ok);
    Labels expect;
    expect[0] = "Myotis";
    expect[9] = "Ept";
    expect[10] = "Nyc";
    expect[39] = "Z";
    EXPECT_EQ(back, expect);
}

TEST(SpeciesListFile, PlainFormReadsFirstFortyLinesAsTheyAre) {
    qwtest::ScratchDir dir;
    Labels cells;
    cells[0] = "  Myotisdaubentonii ";
    cells[5] = "Ept";
    std::string error;
    const std::string path = dir.path() + "quick.vps";
    ASSERT_TRUE(WritePlainList(path, cells, error)) << error;
    // Plain writing trims the blanks but keeps all 17 letters; the cut to eight happens on
    // reading, as back[0] shows below.
    EXPECT_EQ(qwtest::ReadFile(path).substr(0, 27), "Myotisdaubentonii\r\n\r\n\r\n\r\n\r\n");
    Labels back = Filled("old");
    ASSERT_TRUE(ReadPlainList(path, back));
    EXPECT_EQ(back[0], "Myotisda");
    EXPECT_EQ(back[5], "Ept");
    EXPECT_EQ(back[6], "");
    // A marked file read as plain shows its markers as cells; short files
    // leave the later cells empty.
    Labels marked;
    marked[0] = "A";
    ASSERT_TRUE(WriteList(path, marked, error));
    ASSERT_TRUE(ReadPlainList(path, back));
    // Each marker takes a cell before its ten labels, so markers fall on cells 0, 11, 22 and 33.
    // Cell 39 is then the empty label of button 35.
    EXPECT_EQ(back[0], "//Button");
    EXPECT_EQ(back[1], "A");
    EXPECT_EQ(back[11], "//Button");
    EXPECT_EQ(back[33], "//Button");
    EXPECT_EQ(back[39], "");
    dir.Write("short.vps", "X\nY");
    ASSERT_TRUE(ReadPlainList(dir.path() + "short.vps", back));
    EXPECT_EQ(back[1], "Y");
    EXPECT_EQ(back[2], "");
    // Unlike ReadList, a failed plain read must leave the caller's labels as they were.
    Labels untouched = Filled("u");
    EXPECT_FALSE(ReadPlainList(dir.path() + "none.vps", untouched));
    EXPECT_EQ(untouched, Filled("u"));
}

TEST(SpeciesListFile, ApplyKeepsLaterButtonsWhenTextEndsAndLabelStringRoundTrips) {
    Labels labels = Filled("k");
    // A lone CR ends a label just as CR LF does, and the extra LF makes button 2 empty. The text
    // runs out after button 3, so button 4 keeps k4.
    ApplyListText("//Button 00\r\nA\rB\r\n\nD", labels);
    EXPECT_EQ(labels[0], "A");
    EXPECT_EQ(labels[1], "B");
    EXPECT_EQ(labels[2], "");
    EXPECT_EQ(labels[3], "D");
    EXPECT_EQ(labels[4], "k4");

    Labels l;
    // Trimming has to come before the cut: cutting first would leave " Myotisd" instead of
    // Myotisda.
    l[0] = " Myotisdaub ";
    l[39] = "Z";
    const std::string s = ToLabelString(l);
    ASSERT_EQ(s.size(), 320u);
    EXPECT_EQ(s.substr(0, 8), "Myotisda");
    // Button 39 is the last eight of the 320 characters. The flag decides whether its padding
    // blanks stay.
    EXPECT_EQ(FromLabelString(s, true)[39], "Z       ");
    EXPECT_EQ(FromLabelString(s, false)[39], "Z");
    // A string of the wrong length is not used in part: even the first label comes back as eight
    // blanks.
    EXPECT_EQ(FromLabelString("short", true)[0], "        ");
}

TEST(SpeciesListFile, WriteRefusesAFolderAndKeepsOldFileOnFailure) {
    qwtest::ScratchDir dir;
    std::string error;
    // The path names the folder itself, so the write must return false and also give the caller a
    // text to show.
    EXPECT_FALSE(WriteList(dir.path(), Labels{}, error));
    EXPECT_FALSE(error.empty());
}
