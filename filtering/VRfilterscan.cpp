/*
 * Loads and saves a list of steps as text: two fixed header lines, then a line per step. Read
 * checks each line as it comes and stops at the first bad one, while Write formats the whole list
 * into one string before touching the file. Both need a path first.
 */
#include "filtering/VRfilterscan.h"

#include <cstdio>

#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"

VRfilterscan::~VRfilterscan() = default;

void VRfilterscan::SetPath(const std::string& text) {
    path = text;
    name = PathString::NamePart(text);
}

int VRfilterscan::Add(const VRfilteraction& step) {
    steps.push_back(step);
    return 0;
}

int VRfilterscan::Read() {
    if (path.empty()) return -1;
    // Emptied before the open: a result of -2 leaves no steps, while -1 keeps the old ones.
    RemoveAll();
    std::FILE* f = RegularFile::OpenStream(path, "rb");
    if (!f) return -2;
    auto finish = [f](int code) {
        std::fclose(f);
        return code;
    };

    std::string line;
    int r = TextRules::ReadLine(f, line);
    if (r < 0) return finish(-3);
    // A file that ends before its header line counts as a wrong format (-5), not as a read error
    // (-3).
    if (r == 0 || line != kHeaderLine) return finish(-5);
    r = TextRules::ReadLine(f, line);
    if (r < 0) return finish(-3);
    if (r == 0 || line != kSecondLine) return finish(-5);
    while ((r = TextRules::ReadLine(f, line)) > 0) {
        VRfilteraction step;
        step.ParseLine(line);
        // A line with fewer than three TABs leaves FilterFile empty and so fails here.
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
    case FileReplace::Done: return 0;
    case FileReplace::Refused:
    case FileReplace::OpenFailed: return -2;
    default: return -3;
    }
}
