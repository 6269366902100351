/*
 * Builds the texts of a desktop entry and a MIME package, compares them with what is on disk and
 * replaces a file only when it differs. CheckAndRepair drives this in a fixed order: the desktop
 * entry is written, read back and parsed, and only then comes the package. The writing and parsing
 * halves mirror each other: a path is quoted and then string-escaped on the way out, and unescaped
 * and then unquoted on the way in. A change to one half needs the matching change in the other.
 */
#include "app/FileAssociations.h"

#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <sstream>

#include "app/DocumentTemplateInfo.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/VRconfiguration.h"

namespace {

// Returns false both when the file cannot be opened and when reading breaks off; in the second
// case out holds the part read so far, so callers must look at the result before the text.
bool ReadWhole(const std::string& path, std::string& out) {
    std::FILE* in = RegularFile::OpenStream(path, "rb");
    if (!in) return false;
    out.clear();
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) out.append(buffer, n);
    const bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

// Escapes a desktop-entry string value: backslash, and the characters that
// would end or bend the line.
std::string EscapeStringValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Undoes EscapeStringValue and also accepts "\s" for a space. An unknown escape yields its second
// character, and a lone backslash at the end of the text is kept.
std::string UnescapeStringValue(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char n = text[++i];
            out += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Writes the file when its content differs. 1 unchanged, 2 written, 0 failed.
int EnsureFile(const std::string& path, const std::string& text, std::string& error,
               std::vector<std::string>& written) {
    std::string now;
    // An absent or unreadable file is treated like a differing one and goes on to be written.
    if (ReadWhole(path, now) && now == text) return 1;
    // The folder has to exist before the replacement is written; on a fresh account it may not.
    const int made = PathString(PathString(path).RemoveFileName()).CreateFolderPath();
    if (made != 0) {
        error = "Cannot create the folder of " + path;
        return 0;
    }
    if (VRconfiguration::ReplaceFile(path, text) != 0) {
        error = "Cannot write " + path;
        return 0;
    }
    written.push_back(path);
    return 2;
}

// Sets the order of the types in both files. The identifiers must equal the table's file-type
// identifiers, or MimePackageText falls back to the bare identifier as the type's description.
const char* const kMimeTypeOrder[] = {"ViretaZCfile", "ViretaZCAfile", "ViretaMapFile"};

}  // namespace

std::string FileAssociations::UserDataHome() {
    std::string base;
    // A relative XDG_DATA_HOME is passed over and HOME is tried instead.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        base = std::string(home) + "/.local/share";
    if (!base.empty() && base.back() != '/') base += '/';
    return base;
}

std::string FileAssociations::DesktopEntryPath(const std::string& dataHome) {
    return dataHome + "applications/quenfelw.desktop";
}

std::string FileAssociations::MimePackagePath(const std::string& dataHome) {
    return dataHome + "mime/packages/quenfelw.xml";
}

std::string FileAssociations::MimeTypeOf(const std::string& fileTypeId) {
    return "application/x-" + PathString::ToLowerAscii(fileTypeId);
}

// Puts the argument in double quotes, with a backslash before the four characters that stay
// special inside them. For example, /a$b becomes "/a\$b", and 50% becomes "50%%".
std::string FileAssociations::QuoteExecArgument(const std::string& argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';  // field codes: a literal percent is "%%"
        out += c;
    }
    out += '"';
    return out;
}

std::string FileAssociations::DesktopEntryText(const std::string& programPath) {
    std::string mimeTypes;
    for (const char* id : kMimeTypeOrder) mimeTypes += MimeTypeOf(id) + ";";
    std::string t;
    t += "[Desktop Entry]\n";
    t += "Type=Application\n";
    t += "Name=QuenfelW\n";
    t += "Comment=Bat call analysis of zero-crossing recordings\n";
    // Quoting comes first and string escaping second, so a backslash in the path ends up as four:
    // quoting doubles it and escaping doubles each of those. The " %f" stays outside the quoting,
    // since a doubled percent would no longer be a field code.
    t += "Exec=" + EscapeStringValue(QuoteExecArgument(programPath) + " %f") + "\n";
    t += "Terminal=false\n";
    t += "MimeType=" + mimeTypes + "\n";
    t += "Categories=Science;Biology;\n";
    return t;
}

std::string FileAssociations::MimePackageText() {
    std::string t;
    t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    t += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const char* id : kMimeTypeOrder) {
        const DocumentTemplateInfo* info = nullptr;
        // Looks up the readable type name by identifier, as the table itself is keyed by resource
        // number.
        for (const auto& d : DocumentTemplateTable())
            if (d.FileTypeId() == id) info = &d;
        t += "  <mime-type type=\"" + MimeTypeOf(id) + "\">\n";
        t += "    <comment>" + (info ? info->FileTypeName() : std::string(id)) + "</comment>\n";
        if (std::string(id) == "ViretaZCfile") {
            t += "    <glob pattern=\"*.zc\"/>\n";
            for (int n = 0; n < 60; ++n) {
                char glob[16];  // room for any int, so the compiler sees no cut
                std::snprintf(glob, sizeof glob, "*.%02d#", n);
                t += std::string("    <glob pattern=\"") + glob + "\"/>\n";
            }
        } else if (std::string(id) == "ViretaZCAfile") {
            t += "    <glob pattern=\"*.zca\"/>\n";
        } else {
            t += "    <glob pattern=\"*.vrm\"/>\n";
        }
        t += "  </mime-type>\n";
    }
    t += "</mime-info>\n";
    return t;
}

// Works in the reverse order of DesktopEntryText: the string escapes go first, then the quoting.
// The first Exec= line decides and later ones are not looked at.
std::string FileAssociations::ExecProgramOf(const std::string& desktopText) {
    std::istringstream in(desktopText);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Exec=", 0) != 0) continue;
        const std::string value = UnescapeStringValue(line.substr(5));
        std::string program;
        size_t i = 0;
        if (!value.empty() && value[0] == '"') {
            // Stops at the first unescaped quote, so arguments such as %f are left out. A
            // backslash is dropped and the character after it taken literally, which lets an
            // escaped quote through without ending the path.
            for (i = 1; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
                program += value[i];
            }
        } else {
            // An unquoted program ends at the first blank or tab.
            for (; i < value.size() && value[i] != ' ' && value[i] != '\t'; ++i) {
                if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
                program += value[i];
            }
        }
        return program;
    }
    return {};
}

FileAssociations::Result FileAssociations::CheckAndRepair(const std::string& dataHome, const std::string& programPath) {
    Result r;
    if (dataHome.empty()) {
        r.failedStep = 1;
        r.error = "No user data folder (neither XDG_DATA_HOME nor HOME is set)";
        return r;
    }
    // The desktop entry must name this very program (Linux paths are
    // case-sensitive, so another case is another program).
    if (programPath.find_first_of("\n\r") != std::string::npos) {
        r.failedStep = 1;
        r.error = "The program path cannot stand in a desktop entry";
        return r;
    }
    const std::string desktop = DesktopEntryPath(dataHome);
    if (EnsureFile(desktop, DesktopEntryText(programPath), r.error, r.written) == 0) {
        r.failedStep = 1;
        return r;
    }
    std::string text;
    // Reads the file back and parses it, so that success means the entry on disk really names
    // programPath, whether it was just written or found unchanged.
    if (!ReadWhole(desktop, text) || ExecProgramOf(text) != programPath) {
        r.failedStep = 1;
        r.error = "The desktop entry does not start " + programPath;
        return r;
    }
    // One package holds the ZC, ZCA and map types; a failed write is
    // reported as the ZC step, the first one it would have served.
    if (EnsureFile(MimePackagePath(dataHome), MimePackageText(), r.error, r.written) == 0) {
        r.failedStep = 2;
        return r;
    }
    return r;
}
