/*
 * Checks three small helpers for lists of text. A splitter cuts a line into fields, keeps them
 * until the next split and reads single fields as text or numbers. The two containers order
 * strings by their bytes: one keeps itself sorted and free of duplicates on insertion, the other
 * sorts on request.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/FieldSplitter.h"
#include "core/SortableStringArray.h"
#include "core/SortedStringList.h"

namespace {

using Fields = std::vector<std::string>;

// Each separator ends a field, so two blanks in a row enclose an empty one, but a separator at the
// end of the line adds none.
TEST(FieldSplitter, SplitsAtBlanksAndTabsOrTabsAlone) {
    struct Row {
        bool tabsOnly;
        std::string line;
        Fields fields;
    };
    const Row rows[] = {
        {false, "a  b", {"a", "", "b"}},
        {false, "a\tb c", {"a", "b", "c"}},
        {false, " a", {"", "a"}},
        {false, "a ", {"a"}},
        {false, "", {}},
        {true, "\tx\t", {"", "x"}},
        {true, "one two\tthree", {"one two", "three"}},
        {true, "a\t\tb", {"a", "", "b"}},
        {true, "", {}},
    };
    // One splitter serves all rows, so a split must drop the fields of the one before.
    FieldSplitter fs;
    for (const Row& r : rows) {
        const int n = r.tabsOnly ? fs.SplitTabs(r.line) : fs.SplitWhitespace(r.line);
        EXPECT_EQ(n, static_cast<int>(r.fields.size())) << "[" << r.line << "]";
        EXPECT_EQ(fs.fieldCount, n);
        EXPECT_EQ(fs.fields, r.fields) << "[" << r.line << "]";
    }
    // The last row left no fields; an index past the end reads as empty, a negative one throws.
    EXPECT_EQ(fs.GetField(0), "");
    EXPECT_THROW(fs.GetField(-1), std::invalid_argument);
}

TEST(FieldSplitter, ReadsNumbers) {
    FieldSplitter fs;
    fs.SplitTabs(" 12 \t12a\t+\t-7\tabc\t3.5\t-.25\t.\t99999999999\t1e5");
    int i = -1;
    EXPECT_TRUE(fs.GetFieldInt(0, i));
    EXPECT_EQ(i, 12);
    EXPECT_FALSE(fs.GetFieldInt(1, i));
    EXPECT_EQ(i, 0);
    i = -1;
    EXPECT_TRUE(fs.GetFieldInt(2, i));  // a lone sign is an integer text
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(fs.GetFieldInt(3, i));
    EXPECT_EQ(i, -7);
    EXPECT_TRUE(fs.GetFieldInt(8, i));  // saturates instead of overflowing
    EXPECT_EQ(i, 2147483647);
    EXPECT_FALSE(fs.GetFieldInt(20, i));
    EXPECT_EQ(i, 0);

    double d = -1;
    EXPECT_TRUE(fs.GetFieldDouble(4, d));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(fs.GetFieldDouble(5, d));
    EXPECT_EQ(d, 3.5);
    EXPECT_TRUE(fs.GetFieldDouble(6, d));
    EXPECT_EQ(d, -0.25);
    EXPECT_TRUE(fs.GetFieldDouble(7, d));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(fs.GetFieldDouble(9, d));  // exponents are not decimal texts
    EXPECT_EQ(d, 0.0);
    d = -1;
    // A missing field reads as 0.0 with success, whereas GetFieldInt reports false for it.
    EXPECT_TRUE(fs.GetFieldDouble(20, d));
    EXPECT_EQ(d, 0.0);
}

TEST(SortedStringList, KeepsByteOrderWithoutDuplicates) {
    SortedStringList list;
    for (const char* s : {"b", "a", "b", "A", "10", "9"}) list.InsertSorted(s);
    EXPECT_EQ(list, (std::vector<std::string>{"10", "9", "A", "a", "b"}));
    EXPECT_EQ(list.Find("a"), 3);
    EXPECT_EQ(list.Find("B"), -1);
    EXPECT_EQ(list.GetAtOrEmpty(4), "b");
    EXPECT_EQ(list.GetAtOrEmpty(5), "");
    EXPECT_THROW(list.GetAtOrEmpty(-1), std::invalid_argument);
}

TEST(SortableStringArray, SortsByUnsignedBytes) {
    SortableStringArray a;
    // As a signed char, \xE4 would be negative and sort first; as the unsigned value 228 it comes
    // last.
    for (const char* s : {"a.zc", "B.zc", "10.zc", "9.zc", "\xE4.zc", "_x.zc"}) a.push_back(s);
    a.Sort();
    EXPECT_EQ(a, (std::vector<std::string>{"10.zc", "9.zc", "B.zc", "_x.zc", "a.zc", "\xE4.zc"}));
}

}  // namespace
