#pragma once
// Opening a named file for reading without the risks of what else a name can
// be. A plain open() of a FIFO waits for a writer forever, and a device or
// socket never ends; a name typed by the user, stored in a list, a setting or
// a recording's folder can be any of them. These calls open with O_NONBLOCK
// (which never waits), check with fstat() that the name is a regular file,
// and only then switch the descriptor back to ordinary blocking reads.
// Every descriptor is opened close-on-exec. Any thread may call.
#include <sys/stat.h>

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

// mode: "rb" or "r+b". Returns the stream, or nullptr with *why set.
std::FILE* OpenStream(const std::string& path, const char* mode, Failure* why = nullptr);

// Opens path for appending, creating it when missing ("ab"): logs and event
// files. A name that is there but is no regular file is refused, never
// waited on. Returns the stream, or nullptr with *why set.
std::FILE* OpenAppendStream(const std::string& path, Failure* why = nullptr);

// True when path names a regular file that can be opened for reading.
bool CanRead(const std::string& path, Failure* why = nullptr);

// "<path> is not a regular file" (no line end), the text to show for
// Failure::NotRegular.
std::string NotRegularText(const std::string& path);

}  // namespace RegularFile
