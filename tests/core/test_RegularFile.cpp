#include "core/RegularFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ScratchFolder.h"
#include "Watchdog.h"
#include "core/PathString.h"
#include "core/VRconfiguration.h"

// Only a regular file opens; a FIFO (which a plain open() would wait on for
// ever), a folder or a device is refused at once, and the descriptor handed
// out reads as an ordinary blocking one.
TEST(RegularFile, OpensOnlyRegularFiles) {
    ScratchFolder dir;
    const std::string file = dir.Write("plain.txt", "abc");
    const std::string fifo = dir.path() + "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Folder("sub");
    struct Case {
        std::string path;
        RegularFile::Failure want;
    };
    const Case cases[] = {
        {file, RegularFile::Failure::None},
        {fifo, RegularFile::Failure::NotRegular},
        {folder, RegularFile::Failure::NotRegular},
        {"/dev/null", RegularFile::Failure::NotRegular},
        {dir.path() + "missing", RegularFile::Failure::OpenFailed},
        {"", RegularFile::Failure::OpenFailed},
    };
    Watchdog watchdog;
    for (const Case& c : cases) {
        for (int access : {O_RDONLY, O_RDWR}) {
            SCOPED_TRACE(c.path + (access == O_RDWR ? " rw" : " r"));
            RegularFile::Failure why = RegularFile::Failure::OpenFailed;
            const int fd = RegularFile::Open(c.path, access, &why);
            EXPECT_EQ(why, c.want);
            EXPECT_EQ(fd >= 0, c.want == RegularFile::Failure::None);
            EXPECT_EQ(RegularFile::CanRead(c.path), c.want == RegularFile::Failure::None);
            if (access == O_RDONLY) {
                // The reader's form: the same verdict, and the size from its fstat.
                struct stat st {};
                RegularFile::Failure toRead = RegularFile::Failure::OpenFailed;
                const int rd = RegularFile::OpenToRead(c.path, st, &toRead);
                EXPECT_EQ(toRead, c.want);
                EXPECT_EQ(rd >= 0, c.want == RegularFile::Failure::None);
                if (rd >= 0) {
                    EXPECT_EQ(st.st_size, 3);
                    char b[8] = {};
                    EXPECT_EQ(RegularFile::ReadAll(rd, b, sizeof b), 3);
                    EXPECT_EQ(std::string(b), "abc");
                    ::close(rd);
                }
            }
            if (fd < 0) continue;
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            char b[8] = {};
            EXPECT_EQ(::read(fd, b, sizeof b), 3);
            ::close(fd);
        }
    }

    // Streams: "r+b" reads and writes, "rb" only reads.
    std::FILE* f = RegularFile::OpenStream(file, "r+b");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fputs("x", f), 1);
    std::fclose(f);
    f = RegularFile::OpenStream(file, "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fgetc(f), 'x');
    EXPECT_EQ(std::fputc('y', f), EOF);
    std::fclose(f);
    RegularFile::Failure why = RegularFile::Failure::None;
    EXPECT_EQ(RegularFile::OpenStream(fifo, "rb", &why), nullptr);
    EXPECT_EQ(why, RegularFile::Failure::NotRegular);
    EXPECT_EQ(RegularFile::NotRegularText(fifo), fifo + " is not a regular file");
}

// ReadAll on a descriptor that answers EAGAIN (a non-blocking pipe whose
// second half comes later) waits for the rest instead of stopping short.
TEST(RegularFile, ReadAllWaitsWhereNonBlockingReadsWouldStop) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(::write(ends[1], "12345", 5), 5);
    Watchdog watchdog;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(ends[1], "67890", 5), 5);
        ::close(ends[1]);
    });
    char b[16] = {};
    EXPECT_EQ(RegularFile::ReadAll(ends[0], b, 12), 10);
    writer.join();
    EXPECT_EQ(std::string(b), "1234567890");
    EXPECT_EQ(RegularFile::ReadAll(-1, b, 4), -1);
    ::close(ends[0]);
}

// Logs open for appending: created when missing, added to when there; a
// FIFO, folder or device under the name is refused at once.
TEST(RegularFile, AppendStreamCreatesAndAddsToRegularFilesOnly) {
    ScratchFolder dir;
    const std::string log = dir.path() + "log.txt";
    for (const char* line : {"one\r\n", "two\r\n"}) {
        std::FILE* f = RegularFile::OpenAppendStream(log);
        ASSERT_TRUE(f);
        EXPECT_EQ(::fcntl(::fileno(f), F_GETFL) & O_NONBLOCK, 0);
        std::fputs(line, f);
        std::fclose(f);
    }
    std::FILE* back = std::fopen(log.c_str(), "rb");
    ASSERT_TRUE(back);
    char text[32] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, back), 10u);
    std::fclose(back);
    EXPECT_STREQ(text, "one\r\ntwo\r\n");

    const std::string fifo = dir.path() + "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Watchdog watchdog;
    for (const std::string& path : {fifo, dir.Folder("sub"), std::string("/dev/null"), dir.path() + "no/such/log"}) {
        SCOPED_TRACE(path);
        RegularFile::Failure why = RegularFile::Failure::None;
        EXPECT_EQ(RegularFile::OpenAppendStream(path, &why), nullptr);
        EXPECT_EQ(why, path.find("no/such") == std::string::npos ? RegularFile::Failure::NotRegular
                                                                 : RegularFile::Failure::OpenFailed);
    }
}

// The checked open for writing truncates and appends only what it takes (a
// regular file), keeps O_APPEND while it turns blocking writes back on, and
// refuses a FIFO also while a reader has it open, when the open itself
// would succeed at once.
TEST(RegularFile, OpenToWriteTakesRegularFilesOnly) {
    ScratchFolder dir;
    const std::string file = dir.Write("a.txt", "old");
    int fd = RegularFile::OpenToWrite(file, O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_NONBLOCK | O_APPEND), 0);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);

    fd = RegularFile::OpenToWrite(dir.path() + "new.txt", O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_NONBLOCK | O_APPEND), O_APPEND);
    ::close(fd);

    RegularFile::Failure why = RegularFile::Failure::None;
    ASSERT_EQ(::symlink("a.txt", (dir.path() + "link.txt").c_str()), 0);
    EXPECT_EQ(RegularFile::OpenToWrite(dir.path() + "link.txt", O_TRUNC | O_NOFOLLOW, &why), -1);
    EXPECT_EQ(why, RegularFile::Failure::OpenFailed);

    const std::string fifo = dir.path() + "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Watchdog watchdog;
    for (int flags : {O_APPEND, O_TRUNC}) {
        EXPECT_EQ(RegularFile::OpenToWrite(fifo, flags, &why), -1);
        EXPECT_EQ(why, RegularFile::Failure::NotRegular);
    }
    ::close(reader);
    EXPECT_EQ(RegularFile::OpenToWrite(fifo, O_APPEND, &why), -1);
    EXPECT_EQ(why, RegularFile::Failure::NotRegular);
}

// The core readers named a FIFO return at once with their failure.
TEST(RegularFile, CoreReadersRefuseAFifo) {
    ScratchFolder dir;
    const std::string fifo = dir.path() + "fifo.cfg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string file = dir.Write("plain.cfg", "abc");
    Watchdog watchdog;
    VRconfiguration cfg;
    cfg.RestoreFileNumber = 7;
    EXPECT_EQ(cfg.Load(fifo), 1);
    EXPECT_EQ(cfg.RestoreFileNumber, 7);
    EXPECT_EQ(PathString(file).FilesHaveSameContent(fifo), -1);
    EXPECT_EQ(PathString(fifo).FilesHaveSameContent(file), -1);
}
