/*
 * Checks how the 50-character species text of a header block is parsed and edited. Parsing splits
 * the text into a leading list of comma-separated codes, free blanks and a note, and records their
 * positions. The edit tests build a Block, lay a SpeciesField over its bytes, call an edit and
 * read the text back from the Block, so the bytes and the parsed list share one state and have to
 * change together. Several tests parse a copy of the edited text afresh to prove that they still
 * agree. The last tests feed pseudo-random texts through chains of edits and copy one header's
 * texts into another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/SpeciesField.h"

namespace {

// Works in both directions: a shorter text is filled with blanks, and one longer than the width is
// cut.
std::string Pad(std::string s, size_t width = 50) {
    s.resize(width, ' ');
    return s;
}

// A header text block whose Species field holds the given text.
struct Block {
    char bytes[SpeciesField::kBlockLength];
    // The block starts as blanks without a terminating NUL, and species text beyond 50 characters
    // is cut so that it can't run into what follows the field. Copying by size keeps NULs inside
    // the text, which the random test relies on.
    explicit Block(const std::string& species = "") {
        std::memset(bytes, ' ', sizeof bytes);
        std::memcpy(bytes + SpeciesField::kSpeciesOffset, species.data(), species.size() < 50 ? species.size() : 50);
    }
    std::string Species() const { return std::string(bytes + SpeciesField::kSpeciesOffset, 50); }
};

struct ParseCase {
    std::string field;
    // Positions count from 0 and codeEnd is one past the last code. In "Myoluc,Epfu   seen near a
    // pond" the codes end at 11, 3 free blanks follow, the note takes 14 to 29 and 20 blanks trail
    // it. Without a note, noteStart is 50 and the rest of the field counts as freeBlanks, not as
    // trailingBlanks.
    int codeCount, codeEnd, freeBlanks, hasNote, noteStart, noteLength, trailingBlanks;
};

// One bad spot spoils the whole list: in "A,,B x" even the valid first code becomes part of the
// note. Leading blanks also rule out codes, so "  Myoluc" is a note at position 2. The longest
// list of one-letter codes has 25 letters and 24 commas, which is 49 characters.
TEST(SpeciesCodeList, ParsesTheFieldGrammar) {
    const ParseCase cases[] = {
        {"Myoluc,Epfu", 2, 11, 39, 0, 50, 0, 0},
        {"Myoluc,Epfu   seen near a pond", 2, 11, 3, 1, 14, 16, 20},
        // Bad fields: one note from position 0.
        {"Myoluc,", 0, 0, 0, 1, 0, 7, 43},         // trailing comma
        {",Epfu", 0, 0, 0, 1, 0, 5, 45},           // comma at 0
        {"Myo;luc", 0, 0, 0, 1, 0, 7, 43},         // foreign character
        {"ABCDEFGHIJKLM", 0, 0, 0, 1, 0, 13, 37},  // 13-character code
        {"A,,B x", 0, 0, 0, 1, 0, 6, 44},
        {"  Myoluc", 0, 0, 2, 1, 2, 6, 42},
        {"", 0, 0, 50, 0, 50, 0, 0},
        {"A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,X,Y", 25, 49, 1, 0, 50, 0, 0},
        // A comma in the last place (a long list cut after it) ends no code.
        {"ABCDEFGHIJK,ABCDEFGHIJK,ABCDEFGHIJK,ABCDEFGHIJK,A,", 0, 0, 0, 1, 0, 50, 0},
        {"A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,X,Y,", 0, 0, 0, 1, 0, 50, 0},
    };
    for (const auto& c : cases) {
        std::string text = Pad(c.field);
        SpeciesCodeList list;
        // Parse gets a pointer without a length, so the text behind it must be padded to the full
        // field first.
        list.Parse(text.data());
        SCOPED_TRACE(c.field);
        EXPECT_EQ(list.codeCount, c.codeCount);
        EXPECT_EQ(list.codeEnd, c.codeEnd);
        EXPECT_EQ(list.freeBlanks, c.freeBlanks);
        EXPECT_EQ(list.hasNote, c.hasNote);
        EXPECT_EQ(list.noteStart, c.noteStart);
        EXPECT_EQ(list.noteLength, c.noteLength);
        EXPECT_EQ(list.trailingBlanks, c.trailingBlanks);
        if (list.hasNote) {
            // The note and the blanks behind it reach exactly to the end of the field, as in 14 +
            // 16 + 20 = 50.
            EXPECT_EQ(list.noteStart + list.noteLength + list.trailingBlanks, 50);
        }
    }
    std::string text = Pad("Myoluc,Epfu");
    SpeciesCodeList list;
    list.Parse(text.data());
    // Each entry holds a code's start and its length: "Epfu" starts at 7, after six letters and a
    // comma. The entry after the last code has length 0.
    EXPECT_EQ(list.codes[0][0], 0);
    EXPECT_EQ(list.codes[0][1], 6);
    EXPECT_EQ(list.codes[1][0], 7);
    EXPECT_EQ(list.codes[1][1], 4);
    EXPECT_EQ(list.codes[2][1], 0);
}

// Laying the field over the block already rewrites it: from the NUL at position 10 onward the text
// turns to blanks, so the X at position 20 is gone before any edit is made.
TEST(SpeciesCodeList, NulEndsTheFieldInTheHeaderItself) {
    Block b("Myoluc,Ep");
    b.bytes[SpeciesField::kSpeciesOffset + 10] = '\0';
    b.bytes[SpeciesField::kSpeciesOffset + 20] = 'X';
    SpeciesField field(b.bytes);
    EXPECT_EQ(b.Species(), Pad("Myoluc,Ep"));
    EXPECT_EQ(field.GetList()->codeCount, 2);
}

// With all set to 0, added codes that the list already holds are skipped; otherwise they are put
// in again. The result is what AddSpecies returns, and 1 doesn't mean that the text changed:
// adding "Myoluc" to "Myoluc" gives 1 too.
struct EditCase {
    std::string before, add;
    int all, result;
    std::string after;
};

// Codes alone are taken from the added text: "Epfu a note" adds "Epfu" and drops its note, while a
// text without valid codes, such as "a;b note" or an empty one, gives 0. An existing note that
// stands in the way is pushed to the right end of the field.
TEST(SpeciesField, AddsCodesInFront) {
    const EditCase cases[] = {
        {"Myoluc", "Epfu", 0, 1, "Epfu,Myoluc"},
        {"Myoluc", "Myoluc", 0, 1, "Myoluc"},
        {"Myoluc", "Epfu,Lano", 0, 1, "Epfu,Lano,Myoluc"},
        {"Myoluc", "Epfu,Myoluc", 1, 1, "Epfu,Myoluc,Myoluc"},
        {"Myoluc", "Epfu,Myoluc", 0, 1, "Epfu,Myoluc"},
        {"", "Pipi", 0, 1, "Pipi"},
        {"Myoluc  note", "Epfu", 0, 1, "Epfu,Myoluc                                   note"},
        {"Myoluc", "a;b note", 0, 0, "Myoluc"},
        {"Myoluc", "Epfu a note", 0, 1, "Epfu,Myoluc"},
        {"Myoluc", "", 0, 0, "Myoluc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + " + " + c.add);
        Block b(c.before);
        SpeciesField field(b.bytes);
        EXPECT_EQ(field.AddSpecies(c.add.data(), static_cast<int>(c.add.size()), c.all), c.result);
        EXPECT_EQ(b.Species(), Pad(c.after));
        SpeciesCodeList reparsed;
        // Parse takes writable text, so it runs on a copy and can't disturb the block under test.
        std::string copy = b.Species();
        reparsed.Parse(copy.data());
        EXPECT_EQ(reparsed.codeCount, field.GetList()->codeCount);
        EXPECT_EQ(reparsed.codeEnd, field.GetList()->codeEnd);
        EXPECT_EQ(reparsed.freeBlanks, field.GetList()->freeBlanks);
    }
}

TEST(SpeciesField, MakesRoomByMovingThenErasingTheNote) {
    // 33 characters of codes, 2 blanks, a 10-character note and 5 blanks.
    const std::string codes = "Aaaaaaaaaaa,Bbbbbbbbbbb,Ccccccccc";
    Block b(codes + "  0123456789");
    SpeciesField field(b.bytes);
    ASSERT_EQ(field.GetList()->freeBlanks, 2);
    EXPECT_EQ(field.AddSpecies("Dd", 2, 0), 1);  // needs 3: the note moves right by 5
    // The move makes 2 + 5 = 7 blanks free and "Dd," uses 3 of them, which leaves the 4 seen here.
    EXPECT_EQ(b.Species(), "Dd," + codes + "    0123456789");
    // With 4 blanks free and none behind the note, 8 characters fit only if the note's 10 are
    // given up, which makes 14.
    EXPECT_EQ(field.AddSpecies("Eeeeeee", 7, 0), 1);  // needs 8: the note is lost
    EXPECT_EQ(b.Species(), Pad("Eeeeeee,Dd," + codes));
}

TEST(SpeciesField, FailsWhenEvenAnEmptyNoteLeavesNoRoom) {
    const std::string codes = "Aaaaaaaaaaaa,Bbbbbbbbbbbb,Cccccccccccc,Dddddddd";  // 47
    Block b(codes + " x");
    SpeciesField field(b.bytes);
    // "Ee" and its comma need 3 characters and exactly 3 are left after the 47, yet the add is
    // refused: it may not fill the field to its last position. A result of 0 therefore doesn't
    // promise unchanged bytes.
    EXPECT_EQ(field.AddSpecies("Ee", 2, 0), 0);
    EXPECT_EQ(b.Species(), Pad(codes));  // the note was erased to try
}

// An empty new code removes the old one together with one comma. A new code that is already listed
// does the same unless duplicates are allowed, so "A,B,C" with B replaced by A gives "A,C". The
// test for duplicates doesn't stop one call from replacing several matches: "B,x,B" becomes
// "Yy,x,Yy".
TEST(SpeciesField, RemovesAndReplacesCodes) {
    struct Case {
        std::string before;
        std::string oldCode, newCode;
        int allowDuplicate;
        std::string after;
    };
    const Case cases[] = {
        {"A,B,C", "B", "Bbbb", 0, "A,Bbbb,C"},
        {"A,B,C", "B", "", 0, "A,C"},
        {"A,B,C", "B", "A", 0, "A,C"},
        {"A,B,C", "B", "A", 1, "A,A,C"},
        {"Aaa,Bbbb,C", "Bbbb", "X", 0, "Aaa,X,C"},
        {"B,x,B", "B", "Yy", 0, "Yy,x,Yy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + ": " + c.oldCode + " -> " + c.newCode);
        Block b(c.before);
        SpeciesField field(b.bytes);
        field.ReplaceSpecies(c.oldCode.data(), static_cast<int>(c.oldCode.size()), c.newCode.data(),
                             static_cast<int>(c.newCode.size()), c.allowDuplicate);
        EXPECT_EQ(b.Species(), Pad(c.after));
    }
    for (auto [index, after] : {std::pair{0, "B,C"}, {1, "A,C"}, {2, "A,B"}}) {
        Block b("A,B,C");
        SpeciesField field(b.bytes);
        // The list edits the block's text itself, not just its own positions. Each removal takes
        // one letter and one comma from 5 characters, so the codes end at 3 and 47 blanks are
        // free. For the last code it is the comma before it that goes.
        field.GetList()->RemoveCode(index);
        EXPECT_EQ(b.Species(), Pad(after));
        EXPECT_EQ(field.GetList()->codeEnd, 3);
        EXPECT_EQ(field.GetList()->freeBlanks, 47);
    }
    Block only("Myoluc  kept");
    SpeciesField onlyField(only.bytes);
    // Removing the last remaining code leaves the note where it was: 6 characters of code and 2
    // blanks become 8 blanks.
    onlyField.RemoveFirstSpecies();
    EXPECT_EQ(only.Species(), Pad("        kept"));
    Block dup("A,B,A,C,B");
    SpeciesField dupField(dup.bytes);
    // The first occurrence of each code stays, so the order of the list is kept.
    dupField.RemoveDuplicateSpecies();
    EXPECT_EQ(dup.Species(), Pad("A,B,C"));
    // A code that would fill the field to the last blank is still replaced once.
    Block full("Aaaaaaaaaaaa,Bbbbbbbbbbbb,Cccccccccccc,B");
    SpeciesField fullField(full.bytes);
    // The text before B is 39 characters long, so a 12-character code would end at 51, one too
    // far, while 11 characters end exactly at 50. Unlike an add, a replacement may use the last
    // position.
    EXPECT_EQ(fullField.ReplaceSpecies("B", 1, "Xxxxxxxxxxxx", 12, 0), 0);
    EXPECT_EQ(full.Species(), Pad("Aaaaaaaaaaaa,Bbbbbbbbbbbb,Cccccccccccc,B"));
    EXPECT_EQ(fullField.ReplaceSpecies("B", 1, "Xxxxxxxxxxx", 11, 0), 1);
    EXPECT_EQ(full.Species(), "Aaaaaaaaaaaa,Bbbbbbbbbbbb,Cccccccccccc,Xxxxxxxxxxx");
    // Out-of-range arguments change nothing.
    Block same("A,B");
    SpeciesField sameField(same.bytes);
    // The new code is over the limit of 12 characters, and the result is still 1 although nothing
    // was replaced.
    EXPECT_EQ(sameField.ReplaceSpecies("B", 1, "ABCDEFGHIJKLM", 13, 0), 1);
    EXPECT_EQ(same.Species(), Pad("A,B"));
}

// Whatever a recording's header holds, the parsed list describes its text:
// codes back to back from position 0, each 1 to 12 characters, separated by
// one comma, ending at codeEnd. Every edit keeps it so (checked against a
// fresh parse). Fields are made from the characters that matter to the
// grammar; under the address sanitizer a wrong index or size shows at once.
TEST(SpeciesField, NoFieldTextLeadsToAnIndexOutsideIt) {
    // A failed ASSERT leaves just this lambda, so the test goes on with its next step.
    auto check = [](const SpeciesCodeList& l, const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_GE(l.codeCount, 0);
        ASSERT_LE(l.codeCount, SpeciesFieldLayout::kMaxCodes);
        ASSERT_GE(l.freeBlanks, 0);
        ASSERT_LE(l.codeEnd + l.freeBlanks, 50);
        if (l.codeCount == 0) {
            ASSERT_EQ(l.codeEnd, 0);
            return;
        }
        int at = 0;
        for (int k = 0; k < l.codeCount; ++k) {
            ASSERT_EQ(l.codes[k][0], at) << k;
            ASSERT_GE(l.codes[k][1], 1) << k;
            ASSERT_LE(l.codes[k][1], SpeciesFieldLayout::kMaxCodeLength) << k;
            // Steps over the code and one comma. Lengths 6 and 4 give 0, 7 and 12, so the end of
            // the codes is one less than the final value, 11.
            at += l.codes[k][1] + 1;
        }
        ASSERT_EQ(l.codeEnd, at - 1);
        ASSERT_LE(l.codeEnd, 50);
    };
    auto agrees = [&](const SpeciesField& f, const Block& b, const std::string& what) {
        check(*f.GetList(), what);
        std::string copy = b.Species();
        SpeciesCodeList fresh;
        fresh.Parse(copy.data());
        EXPECT_EQ(fresh.codeCount, f.GetList()->codeCount) << what;
        EXPECT_EQ(fresh.codeEnd, f.GetList()->codeEnd) << what;
    };
    // Letters, commas and blanks are entered twice so that duplicate codes, lists and gaps come up
    // often.
    const char alphabet[] = {'A', 'A', 'B', 'B', 'C', ',', ',', ' ', ' ', 'x', ';', '\0'};
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // Takes the upper half of the state, because the low bits of such a generator repeat after
        // short periods.
        return (seed >> 16) % n;
    };
    auto randomText = [&](std::size_t maxLength) {
        std::string t(next(static_cast<std::uint32_t>(maxLength) + 1), ' ');
        for (char& c : t) c = alphabet[next(sizeof alphabet)];
        return t;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::string field = randomText(50);
        // Up to 70 characters, so that texts longer than the field are added as well.
        const std::string add = randomText(70);
        const std::string what = "\"" + field + "\" + \"" + add + "\"";
        {
            Block b(field);
            SpeciesField f(b.bytes);
            agrees(f, b, what + " parsed");
            f.RemoveFirstSpecies();
            agrees(f, b, what + " first removed");
            f.RemoveDuplicateSpecies();
            agrees(f, b, what + " duplicates removed");
        }
        {
            Block b(field);
            SpeciesField f(b.bytes);
            f.AddSpecies(add.data(), static_cast<int>(add.size()), static_cast<int>(round & 1));
            agrees(f, b, what + " added");
            f.RemoveDuplicateSpecies();
            agrees(f, b, what + " added, duplicates removed");
            // The flag is 0 or 2 here, so any nonzero value has to count as true. Together with
            // the flag of the add, four rounds cover the four combinations. "BC" is longer than
            // "A", so replacing makes the list grow.
            f.ReplaceSpecies("A", 1, "BC", 2, static_cast<int>(round & 2));
            agrees(f, b, what + " replaced");
            f.RemoveFirstSpecies();
            agrees(f, b, what + " added, first removed");
        }
    }
    // A label list longer than the field, cut after a comma by the copy.
    const std::string longList = "ABCDEFGHIJK,ABCDEFGHIJK,ABCDEFGHIJK,ABCDEFGHIJK,A,EPFU";
    Block b("Myoluc");
    SpeciesField f(b.bytes);
    // Four codes of 11 letters with their commas take 48 characters and "A," fills the 50, so the
    // cut text ends in a comma. It then counts as a note without codes, and nothing is added.
    EXPECT_EQ(f.AddSpecies(longList.data(), static_cast<int>(longList.size()), 1), 0);
    f.RemoveFirstSpecies();
    EXPECT_EQ(b.Species(), Pad(""));
}

TEST(SpeciesField, CopiesHeaderTextsWithMergeRules) {
    Block target("Myoluc");
    std::memcpy(target.bytes + SpeciesField::kLocOffset, "Pond", 4);
    std::memcpy(target.bytes + SpeciesField::kNoteOffset, "old note", 8);
    std::memcpy(target.bytes + SpeciesField::kTapeOffset, "T1", 2);
    Block source("Epfu");
    source.bytes[SpeciesField::kLocOffset] = '~';
    std::memcpy(source.bytes + SpeciesField::kTapeOffset, "T2", 2);
    SpeciesField t(target.bytes), s(source.bytes);
    // Each text follows its own rule: a leading '~' in the source clears the target's text, a
    // blank source text leaves it alone, other text overwrites it, and species codes are put in
    // front of those already there.
    EXPECT_EQ(t.CopyHeaderText(s, 0), 1);
    EXPECT_EQ(std::string(target.bytes + SpeciesField::kLocOffset, 40), Pad("", 40));
    EXPECT_EQ(std::string(target.bytes + SpeciesField::kNoteOffset, 8), "old note");
    EXPECT_EQ(std::string(target.bytes + SpeciesField::kTapeOffset, 2), "T2");
    EXPECT_EQ(target.Species(), Pad("Epfu,Myoluc"));

    Block noted("  a note, with commas");
    SpeciesField n(noted.bytes);
    // A source that holds a note but no codes replaces the whole species text, leading blanks
    // included, and the target's list is left without codes.
    EXPECT_EQ(t.CopyHeaderText(n, 0), 1);
    EXPECT_EQ(target.Species(), Pad("  a note, with commas"));
    EXPECT_EQ(t.GetList()->codeCount, 0);

    Block tilde("~");
    SpeciesField tf(tilde.bytes);
    t.CopyHeaderText(tf, 0);
    EXPECT_EQ(target.Species(), Pad(""));
}

}  // namespace
