#include "app/SpeciesListFile.h"

#include <algorithm>
#include <cstdio>

#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/TextRules.h"

namespace SpeciesListFile {

namespace {

// Only this much of a "/" line matters: "//Button nn" and "//End" and the
// test for a line longer than ten characters. Keeping no more bounds the
// memory a file of long comment lines can take.
constexpr std::size_t kMarkerKept = 13;

// One line of a stream without its line end. False at the end of the file
// with nothing read; error set on a read error.
bool NextLine(std::FILE* f, std::string& line, std::size_t keep, bool& error) {
    const int r = TextRules::ReadLine(f, line, keep);
    if (r < 0) error = true;
    return r == 1;
}

bool Replace(const std::string& path, const std::string& bytes, std::string& error, bool* notOpened = nullptr) {
    FileReplace out;
    const FileReplace::Result begun = out.Begin(path);
    if (notOpened) *notOpened = begun != FileReplace::Done;
    if (begun != FileReplace::Done) {
        error = out.GetLastError();
        return false;
    }
    if (!out.Write(bytes.data(), bytes.size()) || out.Commit() != FileReplace::Done) {
        error = out.GetLastError();
        out.Abort();
        return false;
    }
    return true;
}

}  // namespace

std::string Trim(std::string_view text) { return TextRules::Trim(text); }

std::string CutToAlphabet(std::string_view text) {
    const std::size_t end = text.find_first_not_of(PathString::kLabelCharacters);
    return std::string(text.substr(0, end));
}

std::string CleanLabel(std::string_view line) {
    const std::string trimmed = Trim(line);
    return CutToAlphabet(std::string_view(trimmed).substr(0, kLabelLength));
}

void ApplyListText(std::string_view text, Labels& labels) {
    int i = 0;
    std::size_t pos = 0;
    while (i < kButtons && pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size() && text[pos++] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        if (!line.empty() && line[0] == '/') {
            if (TextRules::StartsWith(line, "//End")) {
                for (; i < kButtons; ++i) labels[i].clear();
                return;
            }
            if (line.size() > 10 && TextRules::StartsWith(line, "//Button ")) {
                int n = 0;
                for (std::size_t k = 9; k < 11 && line[k] >= '0' && line[k] <= '9'; ++k) n = n * 10 + (line[k] - '0');
                // A number past the last button must not send the next
                // labels beyond the forty.
                n = std::min(n, kButtons);
                for (; i < n; ++i) labels[i].clear();
            }
            continue;
        }
        labels[i++] = std::string(line);
    }
}

std::string BuildListText(const Labels& labels) {
    std::string text;
    for (int k = 0; k < kButtons; ++k) {
        if (k % 10 == 0) {
            char marker[32];
            std::snprintf(marker, sizeof marker, "//Button %02d\n", k);
            text += marker;
        }
        text += CutToAlphabet(Trim(labels[k]));
        text += '\n';
    }
    text += "//End\n";
    return text;
}

ReadResult ReadListText(const std::string& path, std::string& text) {
    text.clear();
    std::FILE* f = RegularFile::OpenStream(path, "rb");
    if (!f) return ReadResult::OpenFailed;
    std::string line;
    bool error = false;
    int labels = 0;
    while (labels < kButtons && NextLine(f, line, std::string::npos, error)) {
        if (!line.empty() && line[0] == '/') {
            if (TextRules::StartsWith(line, "//End")) break;
            // A CR inside the line would split it into a label line when
            // the text is applied: the line ends there.
            text.append(line, 0, std::min(kMarkerKept, line.find('\r')));
        } else {
            text += CleanLabel(line);
            ++labels;
        }
        text += '\n';
    }
    std::fclose(f);
    if (error) {
        text.clear();
        return ReadResult::ReadFailed;
    }
    text += "//End\n";
    return ReadResult::Ok;
}

ReadResult ReadList(const std::string& path, Labels& labels) {
    std::string text;
    const ReadResult r = ReadListText(path, text);
    if (r == ReadResult::OpenFailed)
        labels = Labels{};
    else if (r == ReadResult::Ok)
        ApplyListText(text, labels);
    return r;
}

bool WriteList(const std::string& path, const Labels& labels, std::string& error, bool* notOpened) {
    return Replace(path, TextRules::WithCrLf(BuildListText(labels)), error, notOpened);
}

bool ReadPlainList(const std::string& path, Labels& cells) {
    std::FILE* f = RegularFile::OpenStream(path, "rb");
    if (!f) return false;
    Labels read;
    std::string line;
    bool error = false;
    for (int i = 0; i < kButtons; ++i) {
        if (!NextLine(f, line, kLabelLength + 1, error)) break;
        read[i] = Trim(std::string_view(line).substr(0, kLabelLength));
    }
    std::fclose(f);
    if (error) return false;
    cells = read;
    return true;
}

bool WritePlainList(const std::string& path, const Labels& cells, std::string& error) {
    std::string bytes;
    for (const std::string& cell : cells) bytes += Trim(cell) + "\r\n";
    return Replace(path, bytes, error);
}

std::string ToLabelString(const Labels& labels) {
    std::string text;
    for (const std::string& label : labels) {
        std::string cell = Trim(label).substr(0, kLabelLength);
        cell.resize(kLabelLength, ' ');
        text += cell;
    }
    return text;
}

Labels FromLabelString(std::string_view text, bool keepBlanks) {
    Labels labels;
    const std::string blanks(kButtons * kLabelLength, ' ');
    if (text.size() != blanks.size()) text = blanks;
    for (int k = 0; k < kButtons; ++k) {
        const std::string_view cell = text.substr(k * kLabelLength, kLabelLength);
        labels[k] = keepBlanks ? std::string(cell) : Trim(cell);
    }
    return labels;
}

}  // namespace SpeciesListFile
