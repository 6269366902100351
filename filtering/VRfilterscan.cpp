#include "filtering/VRfilterscan.h"

#include <cstdio>

#include "core/FileReplace.h"
#include "core/RegularFile.h"

namespace {

// One line without its LF and the CR before it. 1 a line, 0 end of file,
// -1 a file error.
int ReadLine(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (c == EOF && std::ferror(f)) return -1;
    if (!any) return 0;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return 1;
}

}  // namespace

VRfilterscan::~VRfilterscan() = default;

void VRfilterscan::SetPath(const std::string& text) {
    path = text;
    const std::size_t cut = text.find_last_of("/\\");
    if (cut != std::string::npos)
        name = text.substr(cut + 1);
    else if (text.size() >= 2 && text[1] == ':')
        name = text.substr(2);
    else
        name = text;
}

int VRfilterscan::Add(const VRfilteraction& step) {
    steps.push_back(step);
    return 0;
}

int VRfilterscan::Read() {
    if (path.empty()) return -1;
    RemoveAll();
    std::FILE* f = RegularFile::OpenStream(path, "rb");
    if (!f) return -2;
    auto finish = [f](int code) {
        std::fclose(f);
        return code;
    };

    std::string line;
    int r = ReadLine(f, line);
    if (r < 0) return finish(-3);
    if (r == 0 || line != kHeaderLine) return finish(-5);
    r = ReadLine(f, line);
    if (r < 0) return finish(-3);
    if (r == 0 || line != kSecondLine) return finish(-5);
    while ((r = ReadLine(f, line)) > 0) {
        VRfilteraction step;
        step.ParseLine(line);
        if (!step.IsValid()) return finish(-5);
        Add(step);
    }
    return finish(r < 0 ? -3 : 0);
}

int VRfilterscan::Write() const {
    if (path.empty()) return -1;
    // Built whole and put in place in one step: a failed write keeps the
    // old scan.
    std::string text = std::string(kHeaderLine) + "\r\n" + kSecondLine + "\r\n";
    std::string line;
    for (const VRfilteraction& step : steps) {
        step.FormatLine(line);
        line.pop_back();  // the '\n' goes out as CR LF
        text += line;
        text += "\r\n";
    }
    switch (FileReplace::Replace(path, {{text.data(), text.size()}})) {
    case FileReplace::Done:
        return 0;
    case FileReplace::Refused:
    case FileReplace::OpenFailed:
        return -2;
    default:
        return -3;
    }
}
