#pragma once
// Species-list files (".vps") and the forty-label lists they hold.
//
// Two forms share the extension:
// - the marked form the species bar writes: "//Button 00", ten labels,
//   "//Button 10", ten labels, ... "//End"; readers take any "/" line as a
//   comment except "//End" (ends the list) and "//Button nn" (the next label
//   goes to button nn);
// - the plain form the quick-entry list writes: forty label lines.
// A marked reader reads a plain file as forty labels; the plain reader takes
// the first forty lines whatever they hold.
// Lines end with CR LF when written; readers accept LF alone too. Files are
// replaced whole, never written in place. Any thread; no shared state.
#include <array>
#include <string>
#include <string_view>

namespace SpeciesListFile {

constexpr int kButtons = 40;
constexpr int kLabelLength = 8;
using Labels = std::array<std::string, kButtons>;

// TextRules::Trim (blanks, tabs, CR, LF, form feeds and vertical tabs off both
// ends).
std::string Trim(std::string_view text);
// The leading characters of text up to the first one not allowed in labels.
std::string CutToAlphabet(std::string_view text);
// A label line as read from a marked file: trimmed, cut to eight characters,
// then cut to the label alphabet.
std::string CleanLabel(std::string_view line);

// Applies a list text (lines ending in CR, LF or CR LF) to labels: "//End"
// empties the rest, "//Button nn" skips to button nn (emptying the buttons
// passed over; numbers above forty count as forty), other "/" lines are
// skipped, and every other line, an empty one too, is the next label as it
// stands. Buttons after the end of the text keep their labels.
void ApplyListText(std::string_view text, Labels& labels);

// The marked list text of labels (LF line ends): each label trimmed and cut
// to the alphabet.
std::string BuildListText(const Labels& labels);

enum class ReadResult { Ok, OpenFailed, ReadFailed };

// Reads a marked (or plain) list file into the collected list text ("/"
// lines as they stand, label lines cleaned, at most forty of them, then
// "//End"), ready for ApplyListText.
ReadResult ReadListText(const std::string& path, std::string& text);
// ReadListText and ApplyListText; on OpenFailed every label is emptied, on
// ReadFailed the labels are left as they were.
ReadResult ReadList(const std::string& path, Labels& labels);

// Writes the marked form with CR LF line ends, replacing the file whole.
// False with error set when the file could not be written; notOpened, when
// given, tells whether it could not even be created.
bool WriteList(const std::string& path, const Labels& labels, std::string& error, bool* notOpened = nullptr);

// The plain form: cell i from line i (after the last line the cells are
// empty), its first eight characters trimmed. Cells are untouched when the
// file cannot be opened; on a read error false.
bool ReadPlainList(const std::string& path, Labels& cells);
// Each cell trimmed, one per line (CR LF), replacing the file whole.
bool WritePlainList(const std::string& path, const Labels& cells, std::string& error);

// The settings' 320-character list (eight characters per label, blank
// padded). ToLabelString pads or cuts each label to eight characters after
// trimming; FromLabelString takes eight characters per label as they stand
// (a text of any other length counts as 320 blanks) when keepBlanks, else
// trimmed.
std::string ToLabelString(const Labels& labels);
Labels FromLabelString(std::string_view text, bool keepBlanks);

}  // namespace SpeciesListFile
