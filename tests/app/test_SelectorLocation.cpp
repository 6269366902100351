/*
 * Checks how a location text is taken apart and put together again. Parse reads a folder or list
 * file, an optional field, an entry and a sub index, parted by ".@"; Build writes the same text
 * from the members, along with a title and the path of the current file. Both directions are
 * driven by tables, and each text that was built is parsed again, so the two have to agree on the
 * format.
 */
#include <gtest/gtest.h>

#include "app/SelectorLocation.h"

namespace {

// One text and the parts expected from it. For a folder, listed and base are the same; for a list
// file, base is the folder it lies in. The kind is 8 for a ZCA entry, 1 for another recording and
// 0 when no entry is named.
struct ParseCase {
    const char* text;
    const char* listed;
    const char* base;
    const char* field;
    const char* entry;
    int kind;
    int sub;
};

// The grammar's examples, in Linux and in Windows spelling, plus the cases
// at its edges.
const ParseCase kCases[] = {
    {"/bats/night1/", "/bats/night1/", "/bats/night1/", "", "", 0, 0},
    {"/bats/night1/P5121945.zc.@0", "/bats/night1/", "/bats/night1/", "", "P5121945.zc", 1, 0},
    {"/survey/all.vnl.@Myotis.@site2/P5121945.zc.@3", "/survey/all.vnl", "/survey/", "Myotis", "site2/P5121945.zc", 1,
     3},
    {"C:\\bats\\night1\\", "C:\\bats\\night1\\", "C:\\bats\\night1\\", "", "", 0, 0},
    {"C:\\bats\\night1\\P5121945.zc.@0", "C:\\bats\\night1\\", "C:\\bats\\night1\\", "", "P5121945.zc", 1, 0},
    {"D:\\survey\\all.vnl.@Myotis.@site2\\P5121945.zc.@3", "D:\\survey\\all.vnl", "D:\\survey\\", "Myotis",
     "site2\\P5121945.zc", 1, 3},
    {"/a/b.zc.@12", "/a/", "/a/", "", "b.zc", 1, 12},
    {"/a/b.zc.@x", "/a/", "/a/", "", "b.zc", 1, 0},
    {"/a/b.12#.@3", "/a/", "/a/", "", "b.12#", 1, 3},
    {"/a/m.zca.@2", "/a/", "/a/", "", "m.zca", 8, 2},
    {"/a/M.ZCA.@-4", "/a/", "/a/", "", "M.ZCA", 8, -4},
    {"/l.vnl.@.@x.zc.@0", "/l.vnl", "/", "", "x.zc", 1, 0},
    {"/a/P5121945.ZC.@4", "/a/", "/a/", "", "P5121945.ZC", 1, 4},
    {"/a/b.zc", "/a/", "/a/", "", "b.zc", 1, 0},
    {"/a/l.vnl", "/a/l.vnl", "/a/", "", "", 0, 0},
    {"/a/l.vnl.@ Pip .@x.zc.@7 ", "/a/l.vnl", "/a/", "Pip ", "x.zc", 1, 7},
    // A '#' that ends no old-style name: ".zc" counts only before it.
    {"/a/x#y.zc.@1", "/a/", "/a/", "", "", 0, 0},
    {"/a/x.zc#.@1", "/a/", "/a/", "", "x.zc#", 1, 1},
    {"/a/readme.txt", "/a/", "/a/", "", "", 0, 0},
};

TEST(SelectorLocation, ParsesTheGrammar) {
    for (const ParseCase& c : kCases) {
        SelectorLocation r;
        // The field and the two members below start with leftover values, to show that Parse
        // clears them even when the text has nothing to put there.
        std::string field = "old";
        r.currentIndex = 9;
        r.title = "t";
        r.Parse(c.text, field);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.listedFolder, c.listed);
        EXPECT_EQ(r.baseFolder, c.base);
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(r.entryText, c.entry);
        EXPECT_EQ(r.entryKind, c.kind);
        // A sub index that is not a number reads as 0, as in "/a/b.zc.@x", while a negative one
        // such as -4 is kept.
        EXPECT_EQ(r.subIndex, c.sub);
        EXPECT_EQ(r.currentIndex, 0);
        EXPECT_EQ(r.title, "");
        EXPECT_EQ(r.location, "");
        EXPECT_EQ(r.currentPath, "");
    }
}

TEST(SelectorLocation, ParsingAFolderKeepsTheEntryNamedBefore) {
    SelectorLocation r;
    r.entryText = "P1.zc";
    r.fileName = "P1.zc";
    // An 8 does not fit the name "P1.zc", which would give 1. Finding it unchanged shows that
    // Parse left the old entry alone and did not work the kind out again.
    r.entryKind = 8;
    std::string field;
    r.Parse("/bats/night2/", field);
    EXPECT_EQ(r.entryText, "P1.zc");
    EXPECT_EQ(r.fileName, "P1.zc");
    EXPECT_EQ(r.entryKind, 8);
}

// The members given to Build and the texts expected from it. Without an entry a folder's location
// is the folder alone, while a list file keeps its empty parts and ends in ".@.@0".
struct BuildCase {
    bool listFile;
    const char* field;
    const char* listed;
    const char* base;
    const char* entry;
    int sub;
    const char* location;
    const char* title;
};

const BuildCase kBuilds[] = {
    {false, "", "/bats/night1/", "/bats/night1/", "", 0, "/bats/night1/", "/bats/night1/"},
    {false, "", "/bats/night1/", "/bats/night1/", "P5121945.zc", 0, "/bats/night1/P5121945.zc.@0", "/bats/night1/"},
    {true, "Myotis", "/survey/all.vnl", "/survey/", "site2/P5121945.zc", 3,
     "/survey/all.vnl.@Myotis.@site2/P5121945.zc.@3", "/survey/all.vnl  Myotis"},
    {true, "Myotis", "/survey/all.vnl", "/survey/", "", 0, "/survey/all.vnl.@Myotis.@.@0", "/survey/all.vnl  Myotis"},
    {true, "", "/survey/all.vnl", "/survey/", "x.zc", 5, "/survey/all.vnl.@.@x.zc.@5", "/survey/all.vnl"},
    {false, "", "/a/", "/a/", "m.zca", 2, "/a/m.zca.@2", "/a/"},
    {false, "", "/a/", "/a/", "b.12#", 3, "/a/b.12#.@3", "/a/"},
};

TEST(SelectorLocation, BuildsAndReadsBack) {
    for (const BuildCase& c : kBuilds) {
        SCOPED_TRACE(c.location);
        SelectorLocation r;
        r.listedFolder = c.listed;
        r.baseFolder = c.base;
        r.entryText = c.entry;
        r.subIndex = c.sub;
        r.Build(c.listFile, c.field);
        EXPECT_EQ(r.location, c.location);
        EXPECT_EQ(r.title, c.title);
        // The path starts from the base folder and not from what is listed, because a list file's
        // own name cannot lead to a recording.
        EXPECT_EQ(r.currentPath, std::string(c.base) + c.entry);

        SelectorLocation back;
        std::string field;
        // Starts from a new object, so every part found below must come from the text.
        back.Parse(r.location, field);
        EXPECT_EQ(back.listedFolder, c.listed);
        EXPECT_EQ(back.baseFolder, c.listFile ? std::string("/survey/") : std::string(c.base));
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(back.entryText, c.entry);
        EXPECT_EQ(back.subIndex, c.sub);
    }
}

TEST(SelectorLocation, SplitsPartsAfterTrimming) {
    // An empty text still gives one empty part, so the first part exists for any input.
    EXPECT_EQ(SelectorLocation::SplitParts(""), std::vector<std::string>{""});
    // Blanks and tabs go from both ends of the whole text, and an empty part between two
    // separators is kept, so the later parts do not move up.
    EXPECT_EQ(SelectorLocation::SplitParts("  a.@b.@.@c \t"), (std::vector<std::string>{"a", "b", "", "c"}));
}

}  // namespace
