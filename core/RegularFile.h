#pragma once
// Opening a named file for reading without the risks of what else a name can
// be. A plain open() of a FIFO waits for a writer forever, and a device or
// socket never ends; a name typed by the user, stored in a list, a setting or
// a recording's folder can be any of them. These calls open with O_NONBLOCK
// (which never waits), check with fstat() that the name is a regular file,
// and only then switch the descriptor back to ordinary blocking reads.
// Every descriptor is opened close-on-exec. Any thread may call.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace RegularFile {

enum class Failure {
    None,
    OpenFailed,  // open() or fstat() failed; errno says why
    NotRegular,  // a folder, FIFO, device or socket
};

// access: O_RDONLY or O_RDWR (O_CREAT and friends do not belong here).
// Returns the descriptor, or -1 with *why set.
int Open(const std::string& path, int access, Failure* why = nullptr);

// The same, also giving the fstat() result the check was made on (size,
// times), so that a caller needs no second one.
int Open(const std::string& path, int access, struct stat& st, Failure* why = nullptr);

// For a reader that takes what it needs and closes: the same checks as
// Open, but the descriptor stays O_NONBLOCK, which reads of a regular file
// ignore on local file systems, saving a system call per open. Read it only
// through ReadAll, which turns blocking reads back on should a file system
// answer EAGAIN.
int OpenToRead(const std::string& path, struct stat& st, Failure* why = nullptr);
// OpenToRead of a name in the folder open as descriptor `folder`: a reader
// of many files of one folder spares the walk along the whole path.
int OpenToReadAt(int folder, const std::string& name, struct stat& st, Failure* why = nullptr);
// For a reader of names that a folder listing showed as regular files
// (FolderTreeMachine lists no other): opens name in the folder open as
// descriptor `folder` as OpenToReadAt does and reads at most cap bytes of
// it from its start into `to`. A first read that gives some bytes but
// fewer than cap has read the whole file and needs no fstat(): FIFOs,
// sockets and terminals refuse it at once. Any other answer gets the
// open's check, so that a name that is no regular file (now) is still
// refused. Returns the bytes read, or -1 with *why NotRegular (as
// OpenToReadAt), OpenFailed (the open or its check failed) or None (a read
// error); errno says why. size: the file's size where the check was made,
// else the bytes read. The file is closed on return.
std::int64_t ReadListedAt(int folder, const std::string& name, void* to, std::int64_t cap, std::int64_t& size,
                          Failure* why = nullptr);
// True when a read of a file in the folder open as descriptor `folder`
// (O_PATH will do) comes short only at the file's end, as ReadListedAt
// takes it: every file system but FUSE, whose servers may answer a read
// with fewer bytes in the middle of a file.
bool ShortReadsEndFiles(int folder);

// Reads n bytes at the file's current place, fewer only at its end.
// Returns the bytes read, or -1 on a read error (errno says why).
std::int64_t ReadAll(int fd, void* to, std::int64_t n);

// mode: "rb" or "r+b". Returns the stream, or nullptr with *why set.
std::FILE* OpenStream(const std::string& path, const char* mode, Failure* why = nullptr);

// Opens path for writing, creating it when missing (mode 0666 less the
// umask); `flags` may add O_APPEND, O_TRUNC and O_NOFOLLOW. A name that is
// there but is no regular file is refused, never waited on (the kernel
// truncates nothing but regular files). Returns the descriptor, switched
// to blocking writes, or -1 with *why set.
int OpenToWrite(const std::string& path, int flags, Failure* why = nullptr);

// Opens path for appending, creating it when missing ("ab"): logs and event
// files. A name that is there but is no regular file is refused, never
// waited on. Returns the stream, or nullptr with *why set.
std::FILE* OpenAppendStream(const std::string& path, Failure* why = nullptr);

// True when path names a regular file that can be opened for reading.
bool CanRead(const std::string& path, Failure* why = nullptr);
// True when path names a regular file (through links), readable or not.
bool Exists(const std::string& path);

// "<path> is not a regular file" (no line end), the text to show for
// Failure::NotRegular.
std::string NotRegularText(const std::string& path);
// Why an open of path failed, to show: NotRegularText for NotRegular, else
// "<path>: " and the system's text for errno. Call it while errno is still
// the failed open's.
std::string FailureText(const std::string& path, Failure why);

}  // namespace RegularFile
