/*
 * Cuts and rebuilds path texts in place and asks the file system about them. The path operations
 * mostly begin with Separator(), which judges the text as it stands at that moment, so the answer
 * is taken before the text is cut. Several of the const and static members run the in-place
 * operations on a copy to leave the original alone. The two MakeUnique operations claim a name by
 * creating it and count upwards until a claim succeeds. The remaining text operations split
 * tokens, labels and lines off the front or fit a text to a width.
 */
#include "core/PathString.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/TempFiles.h"
#include "core/RegularFile.h"

namespace {

constexpr std::string_view kWhite = " \t\n\v\f\r";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// lstat looks at a link itself, so a dangling link still occupies its name. Any failure of the
// call gives false, not only a missing entry.
bool EntryExists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

std::string TrimWhite(std::string_view s) {
    const size_t b = s.find_first_not_of(kWhite);
    if (b == std::string_view::npos) return {};
    const size_t e = s.find_last_not_of(kWhite);
    return std::string(s.substr(b, e - b + 1));
}

// Four digits are a minimum, not a limit: 7 gives "_0007" and 12345 gives "_12345".
std::string Counter4(int k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "_%04d", k);
    return buf;
}

// Optional sign, then only characters of `set`, with at most `maxDots` dots.
bool IsNumberText(std::string_view text, std::string_view set, int maxDots) {
    std::string t = TrimWhite(text);
    if (t.empty()) return false;
    // For "-12" the first digit is at 1, so the sign is removed and "12" is checked; "--12" gives
    // 2 and fails. A lone "+" holds no number character, so first becomes the length 1, the sign
    // goes and the empty remainder passes.
    size_t first = t.find_first_of(set);
    if (first != 0) {
        // The part before the first number character must be exactly one sign.
        if (first == std::string::npos) first = t.size();
        if (first != 1 || (t[0] != '+' && t[0] != '-')) return false;
        t.erase(0, 1);
    }
    int dots = 0;
    for (char c : t) {
        if (set.find(c) == std::string_view::npos) return false;
        if (c == '.' && ++dots > maxDots) return false;
    }
    return true;
}

}  // namespace

std::string PathString::ToLowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

char PathString::Separator() const {
    // A '/' anywhere outranks a backslash, so a text holding both is a Linux path in which the
    // backslash is part of a name. The drive test is needed for texts such as "C:name" that hold
    // no separator at all; an empty text gives '/'.
    if (find('/') != npos) return '/';
    if (find('\\') != npos) return '\\';
    if (size() >= 2 && IsAsciiLetter((*this)[0]) && (*this)[1] == ':') return '\\';
    return '/';
}

// ---------------------------------------------------------------- names

PathString& PathString::GetFileName() {
    // Taken once, before the cut: after "D:\x\a" has been reduced to "a", Separator() would answer
    // '/'.
    const char sep = Separator();
    const size_t p = rfind(sep);
    if (p != npos) erase(0, p + 1);
    // A drive-relative text such as "C:a.txt" has no separator to cut at, so its drive prefix is
    // removed here.
    if (sep == '\\' && size() > 1 && (*this)[1] == ':') erase(0, 2);
    return *this;
}

PathString& PathString::GetExtension() {
    const char sep = Separator();
    const size_t p = rfind(sep);
    if (p != npos) erase(0, p + 1);
    if (sep == '\\' && size() > 2 && (*this)[1] == ':') erase(0, 2);
    const size_t dot = rfind('.');
    if (dot == npos)
        clear();
    else
        erase(0, dot + 1);
    return *this;
}

PathString& PathString::GetBaseName() {
    GetFileName();
    // The last dot decides, so "a.tar.gz" gives "a.tar" and ".profile" gives an empty text.
    const size_t dot = rfind('.');
    if (dot != npos) erase(dot);
    return *this;
}

PathString& PathString::RemoveFileName() {
    const char sep = Separator();
    const size_t p = rfind(sep);
    if (p != npos) {
        erase(p + 1);
    } else if (sep == '\\' && size() == 2 && (*this)[1] == ':') {
        // A bare drive has no file name to remove; it becomes the root folder of that drive.
        push_back('\\');
    } else {
        clear();
    }
    return *this;
}

PathString& PathString::GetLastFolderName() {
    const char sep = Separator();
    const size_t p = rfind(sep);
    if (p == npos) {
        clear();
        return *this;
    }
    // Everything from the last separator on goes first, so "/a/b/c.txt" and "/a/b/" both become
    // "/a/b"; the second search then leaves "b". For "/x" this first cut already leaves an empty
    // text.
    erase(p);
    const size_t q = rfind(sep);
    if (q != npos)
        erase(0, q + 1);
    else if (sep == '\\' && size() > 2 && (*this)[1] == ':')
        clear();
    return *this;
}

std::string PathString::FolderPart(std::string_view path) { return PathString(std::string(path)).RemoveFileName(); }

std::string PathString::NamePart(std::string_view path) { return PathString(std::string(path)).GetFileName(); }

std::string PathString::ExtensionPart(std::string_view path) { return PathString(std::string(path)).GetExtension(); }

std::string PathString::WithoutExtension(std::string_view path) {
    // Only the name is searched for a dot, so a dotted folder does no harm: "/d.x/a" comes back
    // whole.
    const std::string name = NamePart(path);
    const size_t dot = name.rfind('.');
    if (dot == npos) return std::string(path);
    // The name is the tail of the path, so the cut is counted from the end: "/d/a.zc" has 7
    // characters, its name 4 with the dot at 1, and 7 - (4 - 1) keeps the 4 characters "/d/a".
    return std::string(path.substr(0, path.size() - (name.size() - dot)));
}

std::string PathString::LocalFolderPart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string PathString::LocalNamePart(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == npos ? path : path.substr(slash + 1));
}

// ---------------------------------------------------------------- folders

PathString& PathString::AddTrailingBackslash() {
    const char sep = Separator();
    if (!empty() && back() != sep) push_back(sep);
    return *this;
}

PathString& PathString::GetParentFolder() {
    if (empty()) return *this;
    const char sep = Separator();
    if (sep == '/' && *this == "/") return *this;
    // Without this the search below would find the trailing separator and return the folder
    // itself. A drive root loses its backslash here and gets it back below, because "C:" ends in a
    // colon, so it stays its own parent. The text can become empty at this point, which is why
    // emptiness is tested before back() is read.
    if (back() == sep) pop_back();
    const size_t p = rfind(sep);
    if (p != npos)
        erase(p + 1);
    else if (sep == '\\' && !empty() && back() == ':')
        push_back('\\');
    else
        clear();
    return *this;
}

PathString& PathString::GetPathRoot() {
    const char sep = Separator();
    if (sep == '/') {
        assign(!empty() && (*this)[0] == '/' ? "/" : "");
        return *this;
    }
    const std::string& s = *this;
    if (s.size() < 2) {
        clear();
        return *this;
    }
    // Accepts "C:" alone or followed by a backslash. A drive-relative "C:x" fails this test and
    // the next one, and so has no root.
    if (s[1] == ':' && IsAsciiLetter(s[0]) && (s.size() == 2 || s[2] == '\\')) {
        erase(2);
        return *this;
    }
    if (s[0] != '\\' || s[1] != '\\') {
        clear();
        return *this;
    }
    // c is the backslash between server and share, d the one behind the share. "\\srv\share\dir"
    // is cut at d to "\\srv\share", "\\srv\" only loses its last backslash, and "\\srv" stays
    // whole.
    const size_t c = find('\\', 2);
    if (c == npos) return *this;
    if (c == size() - 1) {
        erase(c);
        return *this;
    }
    const size_t d = find('\\', c + 1);
    if (d != npos) erase(d);
    return *this;
}

int PathString::CreateFolderPath() const {
    if (Separator() == '\\') {
        // A Windows path cannot be made here; never create oddly named
        // folders out of it in the working folder.
        if (!empty() && (*this)[0] == '\\') return 0;
        return ENOENT;
    }
    // The search starts at 1 to pass over the root's '/'. Each prefix ending in '/' is made in
    // turn, parents first: "/a/b/c" makes "/a/" and "/a/b/" but not "c". EEXIST is accepted
    // because the upper folders are usually there already, or another process may have just made
    // them.
    for (size_t p = find('/', 1); p != npos; p = find('/', p + 1)) {
        const std::string part = substr(0, p + 1);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

bool PathString::FolderExists() const {
    std::string p = *this;
    // The length test keeps "/" from being reduced to an empty text, which would count as missing.
    if (p.size() > 1 && p.back() == Separator()) p.pop_back();
    if (p.empty()) return false;
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder. FileExists uses lstat and sees
    // the link itself, so for such a link both give true.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathString::IsFolderEmpty() const {
    PathString p = *this;
    p.AddTrailingBackslash();
    DIR* d = ::opendir(p.c_str());
    if (!d) return true;
    bool empty = true;
    while (dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

PathString& PathString::MakeUniqueFolderName() {
    AddTrailingBackslash();
    const char sep = Separator();
    if (empty()) return *this;
    // Tested after the separator has been added, so that "C:" is also recognised as a drive root.
    // A root has no name to number, and the code below needs one.
    if (sep == '\\' && size() == 3 && (*this)[1] == ':') return *this;
    if (sep == '/' && *this == "/") return *this;
    const bool local = (sep == '/');

    PathString bare = *this;
    // Without its trailing separator the folder's own name stands where a file name would, so the
    // file-name operations can split it: "/d/run.1/" gives the parent "/d/", the base "run" and
    // the extension "1", and its first numbered name is "/d/run_0001.1".
    bare.pop_back();
    const PathString parent = PathString(bare).RemoveFileName();
    const PathString base = PathString(bare).GetBaseName();
    const PathString ext = PathString(bare).GetExtension();

    // Reserve a name by creating it; mkdir fails with EEXIST when another
    // entry (folder, file or link) already holds it.
    auto claim = [&](const std::string& candidate, bool& taken) {
        // For a Windows path this look is the whole test, since nothing can be created there. For
        // a local path mkdir has the last word, because another process may take the name after
        // the look.
        taken = EntryExists(candidate);
        if (taken || !local) return !taken;
        if (::mkdir(candidate.c_str(), 0777) == 0) return true;
        if (errno == EEXIST) {
            taken = true;
            return false;
        }
        return true;  // cannot create here; the caller's own creation reports it
    };

    bool taken = false;
    // This text already carries its trailing separator, so only a numbered name needs one
    // appended.
    if (claim(bare, taken)) return *this;
    // There is no upper limit. The loop ends because a candidate is refused only when its name is
    // taken; any other mkdir failure accepts it.
    for (int k = 1;; ++k) {
        std::string candidate = parent + base + Counter4(k);
        if (!ext.empty()) candidate += "." + ext;
        if (claim(candidate, taken)) {
            assign(candidate);
            push_back(sep);
            return *this;
        }
    }
}

// ---------------------------------------------------------------- files

bool PathString::FileExists() const {
    struct stat st {};
    if (empty() || ::lstat(c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}

int PathString::FilesHaveSameContent(const std::string& other) const {
    // Equal texts give 1 without opening anything, so this holds even for a file that does not
    // exist.
    if (static_cast<const std::string&>(*this) == other) return 1;
    std::FILE* a = RegularFile::OpenStream(*this, "rb");
    if (!a) return -1;
    std::FILE* b = RegularFile::OpenStream(other, "rb");
    if (!b) {
        std::fclose(a);
        return -1;
    }
    int result = 1;
    struct stat sa = {}, sb = {};
    if (::fstat(::fileno(a), &sa) != 0 || ::fstat(::fileno(b), &sb) != 0 || S_ISDIR(sa.st_mode) ||
        S_ISDIR(sb.st_mode)) {
        result = -1;
    } else if (sa.st_size != sb.st_size) {
        result = 0;
    } else {
        unsigned char ba[4096], bb[4096];
        for (;;) {
            const size_t na = std::fread(ba, 1, sizeof ba, a);
            const size_t nb = std::fread(bb, 1, sizeof bb, b);
            // The sizes were equal a moment ago, so differing counts mean that a file changed or a
            // read failed. That is reported as -1, not as a difference.
            if (na != nb || std::ferror(a) || std::ferror(b)) {
                result = -1;
                break;
            }
            // Both files ended together with no difference found; two empty files get here in the
            // first round.
            if (na == 0) break;
            if (std::memcmp(ba, bb, na) != 0) {
                result = 0;
                break;
            }
        }
    }
    std::fclose(a);
    std::fclose(b);
    return result;
}

std::string PathString::NumberedFileName(int k) const {
    // Each part comes from its own copy because the operations overwrite their text. "/d/a.zc"
    // with k = 3 gives "/d/a_0003.zc"; the dot is written even when the extension is empty.
    return PathString(*this).RemoveFileName() + PathString(*this).GetBaseName() + Counter4(k) + "." +
           PathString(*this).GetExtension();
}

PathString& PathString::MakeUniqueFileName() {
    const bool local = Separator() == '/';

    // A name is free only when no entry of any kind holds it; it is taken
    // for this caller by creating it exclusively, so an existing file (even
    // one we may not read) is never handed out to be overwritten.
    auto claim = [&](const std::string& candidate, bool numbered) {
        if (EntryExists(candidate)) return false;
        // A Windows path cannot be created here, so its name is accepted on the look alone and
        // nothing is reserved.
        if (!local) return true;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // A numbered name is marked, so that one its caller never filled
            // (a crash) is recognised, never listed and swept away later.
            if (numbered) TempFiles::MarkReservation(fd);
            ::close(fd);
            return true;
        }
        // Only EEXIST, another creator being faster, sends the caller on to the next number. Any
        // other error, such as a missing folder, accepts the name unreserved; refusing it would
        // keep the loop below running without end.
        return errno != EEXIST;
    };

    if (empty() || claim(*this, false)) return *this;
    for (int k = 1;; ++k) {
        std::string candidate = NumberedFileName(k);
        if (claim(candidate, true)) {
            assign(candidate);
            return *this;
        }
    }
}

PathString& PathString::StripArguments() {
    if (!empty() && (*this)[0] == '"') {
        const size_t q = find('"', 1);
        // An opening quote without its partner gives an empty program path, not a guess at where
        // it ends.
        if (q == npos)
            clear();
        else
            assign(substr(1, q - 1));
        return *this;
    }
    const size_t s = rfind(Separator());
    // The blank that ends the program is looked for from the last separator on, so blanks in
    // folder names survive: "/my dir/prog -x" becomes "/my dir/prog".
    const size_t blank = find(' ', s == npos ? 0 : s);
    if (blank != npos) erase(blank);
    return *this;
}

PathString& PathString::GetLongPath() { return StripArguments(); }

// ---------------------------------------------------------------- kinds

bool PathString::IsZcFileName() const {
    const PathString ext = PathString(*this).GetExtension();
    // The extension comes without its dot, so "run.99#" qualifies by its third character, whatever
    // the first two are.
    return (ext.size() == 3 && ext[2] == '#') || ToLowerAscii(ext) == "zc";
}

bool PathString::IsZcaFileName() const {
    const PathString ext = PathString(*this).GetExtension();
    return ext.size() == 3 && ToLowerAscii(ext) == "zca";
}

bool PathString::IsVnlFileName() const {
    const PathString ext = PathString(*this).GetExtension();
    return ext.size() == 3 && ToLowerAscii(ext) == "vnl";
}

bool PathString::IsTextFileName() const {
    const PathString ext = PathString(*this).GetExtension();
    return ext.size() == 3 && ToLowerAscii(ext) == "txt";
}

int PathString::GetFileKind() const {
    // No extension can pass two of these tests, so their order does not matter. Text files are not
    // asked about and come out as kKindOther.
    if (IsZcFileName()) return kKindZc;
    if (IsZcaFileName()) return kKindZca;
    if (IsVnlFileName()) return kKindVnl;
    return kKindOther;
}

// ---------------------------------------------------------------- text

PathString& PathString::TakeToken(std::string& token) {
    size_t b = find_first_not_of(kWhite);
    // Stays empty unless something follows the token, so the text is empty once its last token has
    // been taken.
    std::string rest;
    if (b == npos) {
        token.clear();
    } else if ((*this)[b] == '"') {
        // Blanks between quotes belong to the token, and the quotes themselves are dropped.
        // Without a closing quote all the remaining text becomes the token.
        const size_t q = find('"', b + 1);
        if (q == npos) {
            token = substr(b + 1);
        } else {
            token = substr(b + 1, q - b - 1);
            rest = substr(q + 1);
        }
    } else {
        const size_t e = find_first_of(" \t\n\r\"", b);
        if (e == npos) {
            token = substr(b);
        } else {
            token = substr(b, e - b);
            rest = substr(e + 1);
        }
    }
    const size_t r = rest.find_first_not_of(kWhite);
    assign(r == npos ? std::string() : rest.substr(r));
    return *this;
}

std::string PathString::TakeLeadingLabel() {
    if (empty()) return {};
    size_t d = find_first_of(" ,");
    if (d == npos) d = size();
    // This test and the character check come before any change, so a refused label leaves the text
    // as it was. Exactly 12 characters are still accepted.
    if (d > 12) return {};
    for (size_t i = 0; i < d; ++i)
        if (kLabelCharacters.find((*this)[i]) == std::string_view::npos) return {};
    std::string label = substr(0, d);
    // Only a comma keeps what follows: "abc,def" returns "abc" and leaves "def", while "abc def"
    // returns "abc" and leaves nothing.
    if (d < size() && (*this)[d] == ',')
        erase(0, d + 1);
    else
        clear();
    return label;
}

int PathString::GetFirstLine(std::string& line) const {
    const size_t p = find_first_of("\r\n");
    if (p == npos) {
        line = *this;
        return static_cast<int>(size());
    }
    line = substr(0, p);
    int n = static_cast<int>(p) + 1;
    if (p + 1 < size()) {
        const char a = (*this)[p], b = (*this)[p + 1];
        // Two different line-end characters in a row are one line end: "ab\r\ncd" gives 4. Two
        // equal ones are two line ends, so "ab\n\ncd" gives 3 and the empty line is left for the
        // next call.
        if ((a == '\r' && b == '\n') || (a == '\n' && b == '\r')) ++n;
    }
    return n;
}

PathString& PathString::StripPrefixNoCase(std::string_view prefix) {
    if (prefix.empty() || prefix.size() > size()) return *this;
    if (ToLowerAscii(std::string_view(*this).substr(0, prefix.size())) == ToLowerAscii(prefix)) erase(0, prefix.size());
    return *this;
}

PathString& PathString::PadToWidth(int n) {
    if (n <= 0)
        clear();
    else
        resize(static_cast<size_t>(n), ' ');
    return *this;
}

PathString& PathString::ShortenForDisplay(int n) {
    // The size is widened to a signed type because a negative n compared as size_t would become
    // huge and nothing would ever count as too long.
    const auto longer = [&] { return static_cast<long long>(size()) > n; };
    if (!longer()) return *this;
    const size_t limit = n < 0 ? 0 : static_cast<size_t>(n);
    const char sep = Separator();
    const size_t first = find(sep);
    if (first == npos) {
        resize(limit);
        return *this;
    }
    const std::string dots2 = std::string("..") + sep;
    const std::string dots4 = std::string("....") + sep;
    // 1. Folders after the first one below the root become "..", left to right.
    for (size_t from = first + 1; longer();) {
        // f and k are the separators around the folder to replace. "/aaa/bbb/ccc/f" becomes
        // "/aaa/../ccc/f" and then "/aaa/../../f", stopping as soon as the text fits. The last
        // component has no separator behind it, so the name is never replaced here.
        const size_t f = find(sep, from);
        if (f == npos) break;
        const size_t k = find(sep, f + 1);
        if (k == npos) break;
        assign(substr(0, f + 1) + dots2 + substr(k + 1));
        from = f + 1;
    }
    // 2. Then the components behind the root merge into "....".
    const size_t h = first + 1;
    while (longer()) {
        // h stays fixed while the two components behind it, ended by l and o, are replaced by one:
        // "/aaa/../../f" becomes "/..../../f" and then "/..../f". Each round removes one
        // separator, so the loop ends.
        const size_t l = find(sep, h);
        if (l == npos) break;
        const size_t o = find(sep, l + 1);
        if (o == npos) break;
        assign(substr(0, h) + dots4 + substr(o + 1));
    }
    // 3. Drop the drive, then keep only the name.
    if (longer()) {
        if (sep == '\\') erase(0, std::min<size_t>(2, size()));
        if (longer()) {
            const size_t last = rfind(sep);
            if (last != npos) erase(0, last + 1);
        }
    }
    // 4. Cut.
    if (size() > limit) resize(limit);
    return *this;
}

bool PathString::IsIntegerText() const { return IsNumberText(*this, "0123456789", 0); }

// The dot belongs to the set here, so "5." and even a lone "." pass.
bool PathString::IsDecimalText() const { return IsNumberText(*this, "0123456789.", 1); }
