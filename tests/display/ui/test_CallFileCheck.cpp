// What the user reads when a file cannot be opened as a recording: every
// kind of bad file, named, in words of theirs.
#include "display/ui/CallFileCheck.h"

#include <QFile>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/core/ScratchFolder.h"
#include "formats/ViretaFile.h"
#include "formats/ZcFileHeader.h"
#include "tests/support/FileBytes.h"

namespace {

// Makes a small valid recording of 30 intervals, 100 to 129, and returns the path so that the call
// can stand inside another one. A failed write is reported with the engine's own text, but the
// path is returned all the same.
std::string WriteRecording(const std::string& path) {
    ViretaFile f;
    EXPECT_EQ(f.BeginIntervals(true, 8), 1);
    for (int k = 0; k < 30; ++k) f.AppendInterval(100 + k, 2);
    EXPECT_EQ(f.WriteRing(path), 1) << f.GetErrorText();
    return path;
}

// Changes one byte and writes the whole file again at the same length. The offset must lie inside
// the file, since the index is not checked.
void Overwrite(const std::string& path, std::size_t offset, char value) {
    std::string bytes = qwtest::ReadFile(path);
    bytes[offset] = value;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Decodes the bytes as a file name, so that names with letters outside ASCII compare equal to the
// path in the message.
QString Q(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// Each row makes one kind of bad file in a shared folder and expects the full path in the first
// line, then a reason that uses the bare name. The files stay until the end of the test, because
// later checks use some of them again.
TEST(CallFileCheck, EveryBadFileIsNamedWithItsReason) {
    ScratchFolder dir;
    const std::string d = dir.path();
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;  // null: nothing made
        const char* reason;                            // after "Cannot open <path>\n\n"
    };
    const Case cases[] = {
        {"missing.zc", nullptr, "missing.zc does not exist."},
        {"night", [](const std::string& p) { std::filesystem::create_directory(p); }, "night is a folder, not a file."},
        {"pipe.zc", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "pipe.zc is not a regular file."},
        {"empty.zc", [](const std::string& p) { std::ofstream{p}; }, "empty.zc is empty."},
        {"short.zc", [](const std::string& p) { std::ofstream{p} << std::string(100, 'x'); },
         "short.zc is too short to be a zero-crossing file (100 bytes)."},
        {"notes.zc", [](const std::string& p) { std::ofstream{p} << std::string(400, 'x'); },
         "notes.zc is not a zero-crossing file."},
        {"damaged.zc",
         [](const std::string& p) {
             WriteRecording(p);
             // Only this header byte is spoiled in an otherwise valid recording, so the file is
             // still recognised as zero-crossing and is called damaged, unlike notes.zc, which is
             // called no such file at all.
             Overwrite(p, ZcFileHeader::kOffDivrat, 0);
         },
         "damaged.zc is a damaged zero-crossing file: its header is not valid."},
        {"huge.zc",
         [](const std::string& p) {
             // The file has to exist before it can be resized. The temporary stream creates it and
             // closes it within this statement.
             std::ofstream{p};
             // 3 MB above the limit of 32 MB gives the 35.0 MB in the expected text.
             std::filesystem::resize_file(p, ViretaFile::kMaxFileSize + 3 * 1024 * 1024);  // sparse
         },
         "huge.zc is too large for a zero-crossing file (35.0 MB; the limit is 32 MB)."},
        {"Nacht Ü 夜 ä.zc", [](const std::string& p) { std::ofstream{p} << std::string(300, '\1'); },
         "Nacht Ü 夜 ä.zc is not a zero-crossing file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = d + c.name;
        if (c.make) c.make(path);
        EXPECT_EQ(CallFileCheck::Problem(Q(path)), "Cannot open " + Q(path) + "\n\n" + QString::fromUtf8(c.reason));
    }

    // An unreadable file (root reads every file, so only as a user).
    if (::geteuid() != 0) {
        // The recording itself is valid, so the missing permission is the one reason left to
        // refuse it.
        const std::string locked = WriteRecording(d + "locked.zc");
        ::chmod(locked.c_str(), 0);
        EXPECT_EQ(CallFileCheck::Problem(Q(locked)),
                  "Cannot open " + Q(locked) + "\n\nYou have no permission to read locked.zc.");
    }

    // A recording loads; any readable file passes when no ZC file is asked for.
    EXPECT_EQ(CallFileCheck::Problem(Q(WriteRecording(d + "good.zc"))), QString());
    // The table above made notes.zc and had it refused as a recording; with false the content no
    // longer counts. An empty file is still refused, as the next check shows.
    EXPECT_EQ(CallFileCheck::Problem(Q(d + "notes.zc"), false), QString());
    EXPECT_NE(CallFileCheck::Problem(Q(d + "empty.zc"), false), QString());
}

// Load errors are turned into sentences from the engine's text and the path. No a.zc is created
// here, so the wording is checked without a file behind the path.
TEST(CallFileCheck, EngineTextsBecomeTheUsersWords) {
    ScratchFolder dir;
    const QString path = Q(dir.path() + "a.zc");
    // A wrong file type or table offset means the file is no recording, while a bad RES value
    // means a damaged one. A text that is not recognised is passed on after a general sentence,
    // without its line break, so its information is not lost.
    const std::pair<const char*, const char*> cases[] = {
        {"Invalid file type = 57\n", "a.zc is not a zero-crossing file."},
        {"Invalid Data Info Table offset = 12\n", "a.zc is not a zero-crossing file."},
        {"Invalid RES = 3 (accepted 1000 to 100000)\n",
         "a.zc is a damaged zero-crossing file: its header is not valid."},
        {"Cannot open for read file /x/a.zc\n", "a.zc does not exist."},
        {"File exception reading file /x/a.zc\n", "a.zc could not be read to its end."},
        {"Error allocating memory for ZC storage\n", "There is not enough memory to open a.zc."},
        {"Something new\n", "a.zc could not be opened: Something new"},
    };
    for (const auto& [engine, reason] : cases) {
        SCOPED_TRACE(engine);
        const QString text = CallFileCheck::FromLoadError(path, engine);
        EXPECT_EQ(text, "Cannot open " + path + "\n\n" + reason);
        EXPECT_FALSE(text.contains(QStringLiteral(" = "))) << "no engine codes for the user";
    }
}

}  // namespace
