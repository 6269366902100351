#pragma once
// What every card download test needs beside the download: an asker that
// answers each question yes and keeps it, and counts of a status file's
// lines. No test framework: the tools of tests/support/tools use them too.
#include <sstream>
#include <string>
#include <vector>

#include "cardreader/CardDownload.h"

namespace damaged_sectors {

struct Asker : DownloadAsker {
    std::vector<std::string> questions;
    int Ask(const std::string& text, Buttons) override {
        questions.push_back(text);
        return kYes;
    }
    void Warn(const std::string&) override {}
    void Message(const std::string&) override {}
};

// The lines of a status file that hold `part`, and those whose text (after
// the time stamp) is `text` or ends with it after a blank.
inline int CountLines(const std::string& status, const std::string& part) {
    std::istringstream in(status);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
    return n;
}

inline int CountLinesEnding(const std::string& status, const std::string& text) {
    std::istringstream in(status);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with('\r')) line.pop_back();
        n += line.ends_with(text) && line.size() > text.size() && line[line.size() - text.size() - 1] == ' ';
    }
    return n;
}

}  // namespace damaged_sectors
