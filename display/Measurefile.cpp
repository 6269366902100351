#include "display/Measurefile.h"

#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

const char* const Measurefile::kHeader =
    "    Filename\t    st\t    Dur\t     Prev\t     Next\t   Fmax\t   Fmin\t  Fmean\t    Tk\t     Fk\t"
    "     Qk\t    Tc\t     Fc\t      S1\t      Sc\t  Qual\t    Pmc\t\r\n";

Measurefile::~Measurefile() {
    if (fd >= 0) ::close(fd);
}

std::string Measurefile::TakeErrorText() {
    std::string text;
    text.swap(errorText);
    return text;
}

void Measurefile::Fail(const char* message) { errorText = message; }

bool Measurefile::WriteText(const std::string& text) {
    const std::string out = TextRules::WithCrLf(text);
    // One write call per row, so that rows of two writers never mix; when
    // the row does not fit whole (a full disk) the part that did is cut off
    // again, so the file always ends with a whole row.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const ssize_t n = ::write(fd, out.data(), out.size());
    if (n == static_cast<ssize_t>(out.size())) return true;
    if (n > 0 && S_ISREG(st.st_mode)) (void)::ftruncate(fd, st.st_size);
    return false;
}

int Measurefile::Open(const std::string& newPath) {
    path = newPath;
    errorText.clear();
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    // The name is the user's: a FIFO there would make an open for writing
    // wait for a reader for ever.
    RegularFile::Failure why = RegularFile::Failure::None;
    fd = RegularFile::OpenToWrite(path, O_APPEND, &why);
    if (fd < 0) {
        Fail(why == RegularFile::Failure::NotRegular ? "Measure File failed to open - not a regular file"
                                                     : "Measure File failed to open");
        IsOpen = 0;
        return -1;
    }
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || (end == 0 && !WriteText(kHeader))) {
        ::close(fd);
        fd = -1;
        Fail("File Exception writing Measurefile header");
        IsOpen = 0;
        return -1;
    }
    IsOpen = 1;
    return 1;
}

std::string Measurefile::FormatRow(const VRfilterResult& c) {
    PathString name(c.FileName);
    name.GetFileName();
    // "%12s" plus sixteen numbers of at most a few dozen characters each.
    std::string row(name.size() + 16 * 48 + 32, '\0');
    const int n = std::snprintf(row.data(), row.size(),
                                "%12s\t%6d\t%7.2f\t%9.2f\t%9.2f\t%7.2f\t%7.2f\t%7.2f\t%6.2f\t%7.2f\t%7.2f\t%6.2f\t%7."
                                "2f\t%8.2f\t%8.2f\t%6.2f\t%7.1f\t\n",
                                name.c_str(), static_cast<int>(c.st), c.Dur / 1000.0, c.Prev / 1000.0, c.Next / 1000.0,
                                c.Fmax / 1000000.0, c.Fmin / 1000000.0, c.Fmean / 1000000.0, c.Tknee / 1000.0,
                                c.Fknee / 1000000.0, c.Qk / 1000.0, c.Tc / 1000.0, c.Fc / 1000000.0, c.S1 / 1000.0,
                                c.Sc / 1000.0, c.Qual / 1000.0, c.Pmc / 1000.0);
    row.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return row;
}

int Measurefile::WriteRow(const VRfilterResult& call) {
    if (IsOpen == 0 || fd < 0) return 0;
    if (!WriteText(FormatRow(call))) {
        ::close(fd);
        fd = -1;
        Fail("File Exception writing Measurefile");
        IsOpen = 0;
        return -1;
    }
    return 1;
}

int Measurefile::Close() {
    if (IsOpen == 0 || fd < 0) return 0;
    const int rc = ::close(fd);
    fd = -1;
    IsOpen = 0;
    if (rc != 0) {
        Fail("File Exception closing Measurefile");
        return -1;
    }
    return 1;
}

int Measurefile::AppendCall(const std::string& newPath, const VRfilterResult& call) {
    if (Open(newPath) < 0) return -1;
    if (WriteRow(call) <= 0) return -1;
    if (Close() <= 0) return -1;
    return 1;
}
