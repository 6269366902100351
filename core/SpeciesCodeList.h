#pragma once
// Parse and in-place editor of the 50-character Species field of a recording
// header: up to 25 comma-separated codes of 1 to 12 label characters at the
// start, then blanks, then an optional free note. A field that breaks these
// rules (a code too long, two commas, a comma before a blank, after nothing
// or at the very end) is one note and has no codes.
//
// The list does not own the text it works on: `text` points at the 50
// characters inside a header text block that the caller keeps alive while
// the list is used. Every operation keeps `codes` in step with the
// characters it moves. Not thread-safe; one caller at a time.

namespace SpeciesFieldLayout {
constexpr int kFieldWidth = 50;  // characters of the Species field
constexpr int kMaxCodes = 25;    // 25 one-character codes fill 49 characters
constexpr int kMaxCodeLength = 12;
}  // namespace SpeciesFieldLayout

class SpeciesCodeList {
public:
    int codeCount = 0;                                 // number of codes, 0..25
    int codeEnd = 0;                                   // position just after the last code; 0 without codes
    int freeBlanks = 0;                                // blanks between codes and note (or field end)
    int hasNote = 0;                                   // 1 when the field holds a note
    int noteStart = 50;                                // first character of the note; 50 without note
    int noteLength = 0;                                // note start to its last non-blank character
    int trailingBlanks = 0;                            // blanks after the note's last non-blank
    int codes[SpeciesFieldLayout::kMaxCodes][2] = {};  // (start, length) pairs
    char* text = nullptr;                              // the 50 field characters; not owned

    // Reads the field. A NUL ends the field: it and everything after it are
    // overwritten with blanks in the text itself.
    SpeciesCodeList& Parse(char* fieldText);

    bool Contains(const char* code, int length) const;
    // Puts one code in front; 0 when there is no room, no text, no code or
    // a length outside 1..50.
    int InsertCode(const char* code, int length);
    // Puts the other list's whole codes part in front (duplicates allowed);
    // 0 when there is no room or the other list has no codes.
    int InsertAllCodes(const SpeciesCodeList& other);
    // all != 0: InsertAllCodes; else each code not yet present, keeping the
    // other list's order in front. 1 when every needed insertion succeeded.
    int AddCodes(const SpeciesCodeList& other, int all);
    // Removes code i; an index outside 0..codeCount-1 changes nothing.
    void RemoveCode(int i);
    // Replaces every occurrence of the old code; a new length of 0, or a new
    // code already present without allowDuplicate, removes the old one.
    // 1 when at least one occurrence was replaced.
    int ReplaceCode(const char* oldCode, int oldLength, const char* newCode, int newLength, int allowDuplicate);
    // Room making: moves the note right against the field end, or erases it.
    void MoveNoteToEnd();
    void ClearNote();

private:
    void Reset();
    bool CodeEquals(int i, const char* code, int length) const;
    bool MakeRoom(int m);  // true when m < freeBlanks afterwards
    void ReplaceAt(int i, const char* newCode, int newLength);
};
