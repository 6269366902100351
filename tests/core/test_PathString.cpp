/*
 * Checks PathString, a string class that takes paths apart, reads tokens and labels from text, and
 * creates or reserves names on disk. Pure text methods run through a table: Apply picks the method
 * by its name and turns the result into text, so one loop can compare all rows. The disk tests
 * work in a ScratchFolder and build on their own earlier calls, because a name handed out is also
 * created and so changes what the next call returns. Their statements therefore cannot be
 * reordered freely.
 */
#include "core/PathString.h"
#include "core/TempFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "ScratchFolder.h"

namespace {

// One row of the table. arg is the prefix or the width for the methods that take one and "" for
// the rest; out is the result as Apply writes it, with "1" and "0" for true and false.
struct Case {
    const char* op;
    const char* arg;
    const char* in;
    const char* out;
};

// Each row gets a fresh PathString, so a method that changes its object cannot affect the next
// row. Rows for PadToWidth and ShortenForDisplay need a number in arg, as std::stoi throws on text
// without one.
std::string Apply(const std::string& op, const std::string& arg, const std::string& in) {
    PathString p(in);
    // A drive ends the folder part of a Windows path, so C:a.zc gives a.zc and C: gives "". In
    // /d/C:x.zc the '/' makes it a Linux path and C:x.zc is the whole name.
    if (op == "GetFileName") return p.GetFileName();
    // The last dot counts, and it has to be in the file name: /data.d/file has no extension.
    if (op == "GetExtension") return p.GetExtension();
    if (op == "GetBaseName") return p.GetBaseName();
    // The folder part keeps its separator, and a bare D: gains one.
    if (op == "RemoveFileName") return p.RemoveFileName();
    // A file directly in the root gives "" on Linux but the drive for a Windows path: C:\a.zc
    // gives C: here.
    if (op == "GetLastFolderName") return p.GetLastFolderName();
    // The separator added is that of the text, '/' for data and a backslash for C:\a. An empty
    // text stays empty; adding one would turn it into the root.
    if (op == "AddTrailingBackslash") return p.AddTrailingBackslash();
    // A trailing separator makes no difference: /a/b and /a/b/ both give /a/. A root is its own
    // parent, so a loop climbing upwards has to stop when the text no longer changes.
    if (op == "GetParentFolder") return p.GetParentFolder();
    // The root of a drive comes without a separator, that of a network path is server and share
    // together, and a relative path has none.
    if (op == "GetPathRoot") return p.GetPathRoot();
    // Blanks inside an unquoted path are kept: /opt/my dir/q -multi x gives /opt/my dir/q. A quote
    // that is opened but not closed gives "".
    if (op == "StripArguments") return p.StripArguments();
    if (op == "GetLongPath") return p.GetLongPath();
    // Letter case is ignored in the comparison; a prefix that does not fit leaves the text as it
    // was.
    if (op == "StripPrefixNoCase") return p.StripPrefixNoCase(arg);
    // The result is exactly as wide as asked, cut or filled with blanks; zero and negative widths
    // give "".
    if (op == "PadToWidth") return p.PadToWidth(std::stoi(arg));
    // The Windows sample has 31 characters. For width 30 me and Documents become "..", which makes
    // 24; width 22 takes data as well. Below that the first folder turns into "....", then the
    // ".." parts are dropped one by one (18, 15, 12), then the drive (10). At 9 the file name
    // stands alone, and at 2 it is cut too.
    if (op == "ShortenForDisplay") return p.ShortenForDisplay(std::stoi(arg));
    // Besides zc in any letter case, an extension of two characters and '#' counts, as in 12# or
    // QR#; a lone '#' does not.
    if (op == "IsZcFileName") return p.IsZcFileName() ? "1" : "0";
    if (op == "IsZcaFileName") return p.IsZcaFileName() ? "1" : "0";
    if (op == "IsVnlFileName") return p.IsVnlFileName() ? "1" : "0";
    if (op == "IsTextFileName") return p.IsTextFileName() ? "1" : "0";
    if (op == "GetFileKind") return std::to_string(p.GetFileKind());
    // Looks at the form alone: blanks around the number are allowed and a lone "+" passes, so true
    // does not promise that a conversion will succeed.
    if (op == "IsIntegerText") return p.IsIntegerText() ? "1" : "0";
    // A lone "." passes here as well, while an exponent such as 1e5 does not.
    if (op == "IsDecimalText") return p.IsDecimalText() ? "1" : "0";
    if (op == "GetFirstLine") {
        std::string line;
        const int n = p.GetFirstLine(line);
        // n is the number of bytes used up, line end included. \r\n and \n\r are each one line
        // end, so ab\r\ncd gives 4; in ab\n\ncd the second \n belongs to the next line, which
        // gives 3.
        return line + "|" + std::to_string(n);
    }
    // Needed because the empty text returned below could equal the expected value, and a mistyped
    // method name would then pass.
    ADD_FAILURE() << "unknown op " << op;
    return {};
}

// Linux paths, and Windows paths as they come back from files written on
// Windows (backslashes, drive letters, network roots).
const Case kCases[] = {
    {"GetFileName", "", "/data/a.zc", "a.zc"},
    {"GetFileName", "", "dir/", ""},
    {"GetFileName", "", "abc", "abc"},
    {"GetFileName", "", "", ""},
    {"GetFileName", "", "/d/C:x.zc", "C:x.zc"},
    {"GetFileName", "", "C:\\data\\a.zc", "a.zc"},
    {"GetFileName", "", "C:a.zc", "a.zc"},
    {"GetFileName", "", "C:", ""},
    {"GetFileName", "", "dir\\", ""},
    {"GetExtension", "", "x.tar.gz", "gz"},
    {"GetExtension", "", "readme", ""},
    {"GetExtension", "", "/data.d/file", ""},
    {"GetExtension", "", "C:\\data.d\\file", ""},
    {"GetExtension", "", "name.", ""},
    {"GetExtension", "", "/n/x.ZC", "ZC"},
    {"GetBaseName", "", "a.b.zc", "a.b"},
    {"GetBaseName", "", "/d/.zc", ""},
    {"GetBaseName", "", "/d/readme", "readme"},
    {"RemoveFileName", "", "/data/a.zc", "/data/"},
    {"RemoveFileName", "", "C:\\data\\a.zc", "C:\\data\\"},
    {"RemoveFileName", "", "a.zc", ""},
    {"RemoveFileName", "", "D:", "D:\\"},
    {"GetLastFolderName", "", "/data/night1/a.zc", "night1"},
    {"GetLastFolderName", "", "/card/log/", "log"},
    {"GetLastFolderName", "", "/a.zc", ""},
    {"GetLastFolderName", "", "a.zc", ""},
    {"GetLastFolderName", "", "C:\\data\\night1\\a.zc", "night1"},
    {"GetLastFolderName", "", "C:\\card\\log\\", "log"},
    {"GetLastFolderName", "", "C:\\a.zc", "C:"},
    {"GetLastFolderName", "", "C:x\\a.zc", ""},
    {"AddTrailingBackslash", "", "", ""},
    {"AddTrailingBackslash", "", "/a", "/a/"},
    {"AddTrailingBackslash", "", "/a/", "/a/"},
    {"AddTrailingBackslash", "", "data", "data/"},
    {"AddTrailingBackslash", "", "C:\\a", "C:\\a\\"},
    {"GetParentFolder", "", "/a/b/", "/a/"},
    {"GetParentFolder", "", "/a/b", "/a/"},
    {"GetParentFolder", "", "/a", "/"},
    {"GetParentFolder", "", "/", "/"},
    {"GetParentFolder", "", "", ""},
    {"GetParentFolder", "", "abc", ""},
    {"GetParentFolder", "", "C:\\a\\b\\", "C:\\a\\"},
    {"GetParentFolder", "", "C:\\a\\b", "C:\\a\\"},
    {"GetParentFolder", "", "C:\\a", "C:\\"},
    {"GetParentFolder", "", "C:\\", "C:\\"},
    {"GetPathRoot", "", "/x/y", "/"},
    {"GetPathRoot", "", "x/y", ""},
    {"GetPathRoot", "", "C:\\x", "C:"},
    {"GetPathRoot", "", "C:", "C:"},
    {"GetPathRoot", "", "\\\\server\\share\\x", "\\\\server\\share"},
    {"GetPathRoot", "", "\\\\server\\share", "\\\\server\\share"},
    {"GetPathRoot", "", "\\\\server\\", "\\\\server"},
    {"GetPathRoot", "", "\\\\", "\\\\"},
    {"GetPathRoot", "", "data\\x", ""},
    {"StripArguments", "", "\"/opt/my prog/q\" -multi", "/opt/my prog/q"},
    {"StripArguments", "", "\"/opt/q -multi", ""},
    {"StripArguments", "", "/opt/my dir/q -multi x", "/opt/my dir/q"},
    {"StripArguments", "", "/opt/q", "/opt/q"},
    {"GetLongPath", "", "/opt/q -a", "/opt/q"},
    {"IsZcFileName", "", "A1B2C3D4.12#", "1"},
    {"IsZcFileName", "", "x.ZC", "1"},
    {"IsZcFileName", "", "x.QR#", "1"},
    {"IsZcFileName", "", "/n.1#/x.zc", "1"},
    {"IsZcFileName", "", "x.zca", "0"},
    {"IsZcFileName", "", "x.zc1", "0"},
    {"IsZcFileName", "", "x.#", "0"},
    {"IsZcaFileName", "", "x.ZcA", "1"},
    {"IsVnlFileName", "", "Sorted.VNL", "1"},
    {"IsTextFileName", "", "a_VML.txt", "1"},
    {"IsTextFileName", "", "a.text", "0"},
    {"GetFileKind", "", "x.zc", "1"},
    {"GetFileKind", "", "x.ZCA", "8"},
    {"GetFileKind", "", "x.vnl", "2"},
    {"GetFileKind", "", "x.txt", "0"},
    {"GetFirstLine", "", "ab\r\ncd", "ab|4"},
    {"GetFirstLine", "", "ab\n\rcd", "ab|4"},
    {"GetFirstLine", "", "ab\rcd", "ab|3"},
    {"GetFirstLine", "", "ab\n\ncd", "ab|3"},
    {"GetFirstLine", "", "abc", "abc|3"},
    {"GetFirstLine", "", "\n", "|1"},
    {"StripPrefixNoCase", "/DATA/", "/data/x/a.zc", "x/a.zc"},
    {"StripPrefixNoCase", "/other/", "/data/x", "/data/x"},
    {"StripPrefixNoCase", "", "/data/x", "/data/x"},
    {"PadToWidth", "5", "abcdefg", "abcde"},
    {"PadToWidth", "5", "ab", "ab   "},
    {"PadToWidth", "0", "ab", ""},
    {"PadToWidth", "-3", "ab", ""},
    {"ShortenForDisplay", "60", "/home/me/Documents/data/night/file1.zc", "/home/me/Documents/data/night/file1.zc"},
    {"ShortenForDisplay", "5", "abcdefgh", "abcde"},
    {"ShortenForDisplay", "30", "C:\\Users\\me\\Documents\\data\\a.zc", "C:\\Users\\..\\..\\data\\a.zc"},
    {"ShortenForDisplay", "24", "C:\\Users\\me\\Documents\\data\\a.zc", "C:\\Users\\..\\..\\data\\a.zc"},
    {"ShortenForDisplay", "22", "C:\\Users\\me\\Documents\\data\\a.zc", "C:\\Users\\..\\..\\..\\a.zc"},
    {"ShortenForDisplay", "18", "C:\\Users\\me\\Documents\\data\\a.zc", "C:\\....\\..\\..\\a.zc"},
    {"ShortenForDisplay", "15", "C:\\Users\\me\\Documents\\data\\a.zc", "C:\\....\\..\\a.zc"},
    {"ShortenForDisplay", "12", "C:\\Users\\me\\Documents\\data\\a.zc", "C:\\....\\a.zc"},
    {"ShortenForDisplay", "10", "C:\\Users\\me\\Documents\\data\\a.zc", "\\....\\a.zc"},
    {"ShortenForDisplay", "9", "C:\\Users\\me\\Documents\\data\\a.zc", "a.zc"},
    {"ShortenForDisplay", "2", "C:\\Users\\me\\Documents\\data\\a.zc", "a."},
    {"ShortenForDisplay", "-1", "C:\\Users\\a.zc", ""},
    {"ShortenForDisplay", "20", "/home/me/Documents/data/a.zc", "/home/../../../a.zc"},
    {"ShortenForDisplay", "10", "/home/me/Documents/data/a.zc", "/..../a.zc"},
    {"ShortenForDisplay", "6", "/home/me/Documents/data/a.zc", "a.zc"},
    {"IsIntegerText", "", " -42 ", "1"},
    {"IsIntegerText", "", "+", "1"},
    {"IsIntegerText", "", "007", "1"},
    {"IsIntegerText", "", "4-2", "0"},
    {"IsIntegerText", "", "--4", "0"},
    {"IsIntegerText", "", "", "0"},
    {"IsIntegerText", "", "  ", "0"},
    {"IsIntegerText", "", "1.5", "0"},
    {"IsDecimalText", "", "-0.5", "1"},
    {"IsDecimalText", "", "12.5", "1"},
    {"IsDecimalText", "", ".5", "1"},
    {"IsDecimalText", "", "5.", "1"},
    {"IsDecimalText", "", ".", "1"},
    {"IsDecimalText", "", "0.5.1", "0"},
    {"IsDecimalText", "", "1e5", "0"},
    {"IsDecimalText", "", "", "0"},
};

TEST(PathString, ExamplesTable) {
    // EXPECT rather than ASSERT, so one wrong row does not hide those after it.
    for (const Case& c : kCases)
        EXPECT_EQ(Apply(c.op, c.arg, c.in), c.out) << c.op << "(" << c.arg << ") of [" << c.in << "]";
}

// One rule for the separator: in a text holding a '/' a backslash is a
// byte of a name (Linux allows it); a text without one that holds a
// backslash or starts with a drive is a Windows path read back from a file.
TEST(PathString, PartsOfAPathFollowOneSeparatorRule) {
    // What each path splits into. folder and name joined give the path again, the extension comes
    // without its dot, and withoutExtension keeps the folder.
    struct Parts {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
        const char* withoutExtension;
    };
    const Parts kParts[] = {
        {"/data/night\\1.zc", "/data/", "night\\1.zc", "zc", "/data/night\\1"},
        {"C:\\bats\\N0101.12#", "C:\\bats\\", "N0101.12#", "12#", "C:\\bats\\N0101"},
        {"bats\\a.zc", "bats\\", "a.zc", "zc", "bats\\a"},
        {"/d.x/readme", "/d.x/", "readme", "", "/d.x/readme"},
        {"a.b.zca", "", "a.b.zca", "zca", "a.b"},
        {"/data/", "/data/", "", "", "/data/"},
        {"", "", "", "", ""},
    };
    for (const Parts& c : kParts) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathString::FolderPart(c.path), c.folder);
        EXPECT_EQ(PathString::NamePart(c.path), c.name);
        EXPECT_EQ(PathString::ExtensionPart(c.path), c.extension);
        EXPECT_EQ(PathString::WithoutExtension(c.path), c.withoutExtension);
    }
}

// The path of a file on this system splits at '/' only: a backslash is a
// byte of a name even where no '/' is, and a drive means nothing.
TEST(PathString, LocalPartsSplitAtTheSlashOnly) {
    // Two rows differ from the general rule: bats\a.zc has no folder here, and C:a.zc keeps its
    // drive as part of the name, where GetFileName gives a.zc.
    const std::tuple<const char*, const char*, const char*> kParts[] = {
        {"/data/night\\1.zc", "/data/", "night\\1.zc"},
        {"bats\\a.zc", "", "bats\\a.zc"},
        {"C:a.zc", "", "C:a.zc"},
        {"/data/", "/data/", ""},
        {"/", "/", ""},
        {"", "", ""},
    };
    for (const auto& [path, folder, name] : kParts) {
        SCOPED_TRACE(path);
        EXPECT_EQ(PathString::LocalFolderPart(path), folder);
        EXPECT_EQ(PathString::LocalNamePart(path), name);
    }
}

TEST(PathString, ConvertsToAndFromPlainStrings) {
    const std::string plain = "/a/b.zc";
    PathString p = plain;
    std::string back = p.GetBaseName();
    EXPECT_EQ(back, "b");
    // PathString adds no data to std::string, so nothing is lost in converting either way. A new
    // field would break this.
    EXPECT_EQ(sizeof(PathString), sizeof(std::string));
}

TEST(PathString, TakeTokenWalksACommandLine) {
    PathString line("   \"/data/my night/a.zc\"  -multi ");
    std::string token;
    // The token leaves without its quotes, and the blanks before and after it are removed from the
    // line, so the next call starts at -multi.
    line.TakeToken(token);
    EXPECT_EQ(token, "/data/my night/a.zc");
    EXPECT_EQ(line, "-multi ");
    line.TakeToken(token);
    EXPECT_EQ(token, "-multi");
    EXPECT_EQ(line, "");

    // Without a closing quote the token runs to the end of the text, blanks included.
    PathString open("\"/unterminated x");
    open.TakeToken(token);
    EXPECT_EQ(token, "/unterminated x");
    EXPECT_EQ(open, "");

    // A quote also ends an unquoted token and is used up itself: ab is taken and cd remains.
    PathString quoteEnds("ab\"cd");
    quoteEnds.TakeToken(token);
    EXPECT_EQ(token, "ab");
    EXPECT_EQ(quoteEnds, "cd");
}

TEST(PathString, TakeLeadingLabelSplitsSpeciesCodes) {
    PathString s("Myoluc,Epfu note");
    EXPECT_EQ(s.TakeLeadingLabel(), "Myoluc");
    EXPECT_EQ(s, "Epfu note");
    // A comma keeps what follows for the next call, but a blank ends the list: "note" is dropped
    // along with it.
    EXPECT_EQ(s.TakeLeadingLabel(), "Epfu");
    EXPECT_EQ(s, "");
    EXPECT_EQ(s.TakeLeadingLabel(), "");

    // Twelve characters are the longest label. With thirteen nothing is taken and the text stays
    // unchanged, so a loop calling this until the text is empty would not end.
    PathString tooLong("ABCDEFGHIJKLM,x");
    EXPECT_EQ(tooLong.TakeLeadingLabel(), "");
    EXPECT_EQ(tooLong, "ABCDEFGHIJKLM,x");
    PathString twelve("ABCDEFGHIJKL");
    EXPECT_EQ(twelve.TakeLeadingLabel(), "ABCDEFGHIJKL");

    // A '/' is not allowed in a label; again nothing is taken.
    PathString slash("Ab/c,x");
    EXPECT_EQ(slash.TakeLeadingLabel(), "");
    EXPECT_EQ(slash, "Ab/c,x");

    // Here "" is an empty label and the comma is used up, unlike the refusals above. A caller can
    // tell the two apart by whether the text changed.
    PathString leadingComma(",Epfu");
    EXPECT_EQ(leadingComma.TakeLeadingLabel(), "");
    EXPECT_EQ(leadingComma, "Epfu");
}

TEST(PathString, FoldersOnDisk) {
    ScratchFolder t;
    const PathString deep = t.path() + "a/b/c/";
    EXPECT_FALSE(deep.FolderExists());
    // 0 means success, other results are errno values. The final '/' of deep is what gets c/
    // created as well.
    EXPECT_EQ(deep.CreateFolderPath(), 0);
    EXPECT_TRUE(deep.FolderExists());
    EXPECT_TRUE(PathString(t.path() + "a/b/c").FolderExists());
    EXPECT_TRUE(deep.IsFolderEmpty());
    EXPECT_FALSE(PathString(t.path() + "a/").IsFolderEmpty());
    // A missing folder counts as empty; ask FolderExists where the difference matters.
    EXPECT_TRUE(PathString(t.path() + "missing/").IsFolderEmpty());

    // A last component without the separator is not created.
    EXPECT_EQ(PathString(t.path() + "x/y").CreateFolderPath(), 0);
    EXPECT_TRUE(PathString(t.path() + "x/").FolderExists());
    EXPECT_FALSE(PathString(t.path() + "x/y/").FolderExists());

    // A file in the way is reported with its error code.
    t.Write("file");
    EXPECT_EQ(PathString(t.path() + "file/sub/").CreateFolderPath(), ENOTDIR);

    // Windows paths are never created here.
    EXPECT_EQ(PathString("\\\\server\\share\\x\\").CreateFolderPath(), 0);
    // The drive path fails with ENOENT while the network path above returns 0 without an error, so
    // 0 alone does not prove that a folder is there.
    EXPECT_EQ(PathString("C:\\a\\b\\").CreateFolderPath(), ENOENT);
    // To Linux this text is a plain relative name, so a folder made by mistake would appear in the
    // working directory.
    EXPECT_FALSE(std::filesystem::exists("C:\\a\\"));
}

TEST(PathString, MakeUniqueFolderName) {
    ScratchFolder t;
    // A root cannot be numbered and comes back as it is, although it exists.
    EXPECT_EQ(PathString("/").MakeUniqueFolderName(), "/");
    EXPECT_EQ(PathString("C:\\").MakeUniqueFolderName(), "C:\\");

    const std::string out = t.path() + "out";
    EXPECT_EQ(PathString(out).MakeUniqueFolderName(), out + "/");  // free: taken as it is
    EXPECT_TRUE(PathString(out).FolderExists());                   // and reserved
    // The folder made by the call above now holds the plain name, so the count starts at 0001.
    EXPECT_EQ(PathString(out).MakeUniqueFolderName(), out + "_0001/");
    // A file of the candidate's name is not a free folder name.
    t.Write("out_0002");
    EXPECT_EQ(PathString(out + "/").MakeUniqueFolderName(), out + "_0003/");

    t.Folder("night.d");
    // The number goes in front of the last dot of a folder name too.
    EXPECT_EQ(PathString(t.path() + "night.d/").MakeUniqueFolderName(), t.path() + "night_0001.d/");
}

TEST(PathString, FileExistsSeesEveryEntryButFolders) {
    ScratchFolder t;
    const std::string f = t.Write("a.zc");
    EXPECT_TRUE(PathString(f).FileExists());
    EXPECT_FALSE(PathString(t.path() + "b.zc").FileExists());
    // A folder is not a file here, though its name is just as taken.
    EXPECT_FALSE(PathString(t.path()).FileExists());
    EXPECT_FALSE(PathString("").FileExists());

    // Unreadable files and dangling links exist although they cannot be opened.
    ASSERT_EQ(::chmod(f.c_str(), 0), 0);
    EXPECT_TRUE(PathString(f).FileExists());
    // The entry itself is looked at, not its target; std::filesystem::exists would follow this
    // link and answer false.
    const std::string link = t.path() + "dangling.zc";
    ASSERT_EQ(::symlink((t.path() + "nowhere.zc").c_str(), link.c_str()), 0);
    EXPECT_TRUE(PathString(link).FileExists());
}

TEST(PathString, MakeUniqueFileNameNeverHandsOutAnExistingFile) {
    ScratchFolder t;
    const std::string f = t.Write("a.zc", "recording");
    ASSERT_EQ(::chmod(f.c_str(), 0), 0);  // exists but cannot be opened for reading

    PathString name(f);
    // Changes the object itself; the calls below use the returned value instead.
    name.MakeUniqueFileName();
    EXPECT_EQ(name, t.path() + "a_0001.zc");
    // The name is reserved: the next caller gets another one.
    EXPECT_EQ(PathString(f).MakeUniqueFileName(), t.path() + "a_0002.zc");

    // A dangling link holds its name too (writing through it would create a
    // file elsewhere).
    const std::string link = t.path() + "b.zc";
    ASSERT_EQ(::symlink((t.path() + "elsewhere.zc").c_str(), link.c_str()), 0);
    EXPECT_EQ(PathString(link).MakeUniqueFileName(), t.path() + "b_0001.zc");
    // exists follows links, but this path is the target itself: reserving must not have created it
    // through the link.
    EXPECT_FALSE(std::filesystem::exists(t.path() + "elsewhere.zc"));

    // A free name stays, and is reserved.
    const std::string free = t.path() + "c.zc";
    EXPECT_EQ(PathString(free).MakeUniqueFileName(), free);
    EXPECT_TRUE(PathString(free).FileExists());

    // A numbered reservation is marked as one until it is written, so that
    // one a crash left empty is recognised; the plain name is not marked.
    struct stat st {};
    ASSERT_EQ(::stat((t.path() + "a_0001.zc").c_str(), &st), 0);
    EXPECT_TRUE(TempFiles::IsReservation(st));
    ASSERT_EQ(::stat(free.c_str(), &st), 0);
    EXPECT_FALSE(TempFiles::IsReservation(st));
    // The temporary stream is closed at the end of this statement, so the stat after it sees the
    // written bytes. With content the file no longer counts as a reservation.
    std::ofstream(t.path() + "a_0001.zc") << "filled";
    ASSERT_EQ(::stat((t.path() + "a_0001.zc").c_str(), &st), 0);
    EXPECT_FALSE(TempFiles::IsReservation(st));
    // The number is padded to four digits and goes before the last dot, so a.b stays together.
    EXPECT_EQ(PathString("/n/a.b.zc").NumberedFileName(12), "/n/a.b_0012.zc");

    // The dot is written even without an extension.
    t.Write("name");
    EXPECT_EQ(PathString(t.path() + "name").MakeUniqueFileName(), t.path() + "name_0001.");

    ::chmod(f.c_str(), 0644);
    std::ifstream in(f);
    std::string content;
    in >> content;
    // Handing out the numbered names must have left the original's bytes alone.
    EXPECT_EQ(content, "recording");
}

TEST(PathString, FilesHaveSameContent) {
    ScratchFolder t;
    const std::string big(10000, 'q');
    const std::string a = t.Write("a", big);
    const std::string b = t.Write("b", big);
    std::string changed = big;
    changed[9000] = 'r';  // differs in the third block
    const std::string c = t.Write("c", changed);
    // Equal to a in its first 10000 bytes and one byte longer, so the length alone decides.
    const std::string d = t.Write("d", big + "x");
    const std::string e = t.Write("e", "");
    const std::string f = t.Write("f", "");

    // 1 means equal, 0 different and -1 that a file could not be read, so the result must not be
    // used as a plain truth value.
    EXPECT_EQ(PathString(a).FilesHaveSameContent(b), 1);
    EXPECT_EQ(PathString(a).FilesHaveSameContent(c), 0);
    EXPECT_EQ(PathString(a).FilesHaveSameContent(d), 0);
    EXPECT_EQ(PathString(e).FilesHaveSameContent(f), 1);
    EXPECT_EQ(PathString(a).FilesHaveSameContent(t.path() + "missing"), -1);
    // A path compared with itself gives 1 even though the file is missing, so 1 does not prove
    // that the file exists.
    EXPECT_EQ(PathString(t.path() + "missing").FilesHaveSameContent(t.path() + "missing"), 1);
    EXPECT_EQ(PathString(a).FilesHaveSameContent(t.path()), -1);  // a folder cannot be read
}

}  // namespace
