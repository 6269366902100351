#include "filtering/VRfilterscan.h"

#include <cstdio>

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
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -2;
    bool ok = std::fprintf(f, "%s\r\n%s\r\n", kHeaderLine, kSecondLine) > 0;
    std::string line;
    for (const VRfilteraction& step : steps) {
        if (!ok) break;
        step.FormatLine(line);
        line.pop_back();  // the '\n' goes out as CR LF
        line += "\r\n";
        ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    }
    if (ok) ok = std::fflush(f) == 0 && !std::ferror(f);
    if (std::fclose(f) != 0) ok = false;
    return ok ? 0 : -3;
}
