/*
 * Keeps comma-separated codes at the start of a fixed-width text field and edits them in place,
 * with an optional free note behind them. Parse must come first: it turns the field into offsets
 * and counts, which the editing methods then change together with the text. After Parse the field
 * splits into codes, free blanks, note and trailing blanks, so codeEnd + freeBlanks + noteLength +
 * trailingBlanks equals kW. New codes go in front and take their room from the blanks, then from
 * the note.
 */
#include "core/SpeciesCodeList.h"

#include <cstring>

namespace {

constexpr int kW = SpeciesFieldLayout::kFieldWidth;

// Letters, digits and the ten signs of the label character set.
bool IsCodeChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the string's ending NUL, hence the second test.
    return std::strchr("_@!#$%^&-.", c) != nullptr && c != '\0';
}

}  // namespace

void SpeciesCodeList::Reset() {
    codeCount = 0;
    codeEnd = 0;
    freeBlanks = 0;
    hasNote = 0;
    noteStart = kW;
    noteLength = 0;
    trailingBlanks = 0;
    std::memset(codes, 0, sizeof codes);
}

// Reads exactly kW bytes, which must be writable, and keeps the pointer, so the buffer must
// outlive later edits. "AB,CD  xy" gives the codes (0,2) and (3,2), codeEnd 5, freeBlanks 2,
// noteStart 7 and noteLength 2. A null field gives an empty list.
SpeciesCodeList& SpeciesCodeList::Parse(char* fieldText) {
    Reset();
    text = fieldText;
    if (!text) return *this;
    int n = 0;      // length of the code being read
    int start = 0;  // its start
    bool afterComma = false;
    bool nulSeen = false;
    auto beginNote = [&](int i) {
        hasNote = 1;
        noteStart = i;
        noteLength = 1;
        trailingBlanks = 0;
    };
    // Drops the codes read so far and makes everything from byte 0 a note. Byte i is counted here
    // because the loop then moves past it: a blank starts the trailing blanks, any other byte
    // extends the note.
    auto badField = [&](int i) {
        codeCount = 0;
        codeEnd = 0;
        freeBlanks = 0;
        std::memset(codes, 0, sizeof codes);
        hasNote = 1;
        noteStart = 0;
        if (text[i] == ' ') {
            noteLength = i;
            trailingBlanks = 1;
        } else {
            noteLength = i + 1;
            trailingBlanks = 0;
        }
        n = 0;
    };
    for (int i = 0; i < kW; ++i) {
        // From the first NUL on, the field is overwritten with blanks, so leftover bytes behind it
        // are not read.
        if (nulSeen || text[i] == '\0') {
            nulSeen = true;
            text[i] = ' ';
        }
        const char c = text[i];
        if (hasNote) {
            if (c == ' ') {
                ++trailingBlanks;
            } else {
                trailingBlanks = 0;
                noteLength = i - noteStart + 1;
            }
            continue;
        }
        if (IsCodeChar(c)) {
            // A blank has closed the code list: in "AB CD" the CD is a note.
            if (freeBlanks > 0) {
                beginNote(i);
                continue;
            }
            if (n == 0) start = i;
            ++n;
            afterComma = false;
            if (n > SpeciesFieldLayout::kMaxCodeLength) badField(i);
        } else if (c == ' ') {
            if (afterComma) {
                badField(i);
                continue;
            }
            if (n > 0) {
                codes[codeCount][0] = start;
                codes[codeCount][1] = n;
                ++codeCount;
                codeEnd = i;
                n = 0;
            }
            ++freeBlanks;
        } else if (c == ',') {
            if (afterComma) {
                badField(i);
            } else if (freeBlanks > 0) {
                beginNote(i);
            } else if (n == 0) {
                badField(i);
            } else {
                codes[codeCount][0] = start;
                codes[codeCount][1] = n;
                ++codeCount;
                n = 0;
                afterComma = true;
            }
        } else {
            if (freeBlanks > 0)
                beginNote(i);
            else
                badField(i);
        }
    }
    // A code that reaches the field's last byte meets no blank to record it.
    if (!hasNote && n > 0) {
        codes[codeCount][0] = start;
        codes[codeCount][1] = n;
        ++codeCount;
        codeEnd = kW;
    }
    // A field that ends right after a comma (a long label list cut there)
    // names no code after it: like any other misplaced comma it makes the
    // whole field a note. Taking its codes would leave them without an end.
    if (!hasNote && afterComma) badField(kW - 1);
    return *this;
}

bool SpeciesCodeList::CodeEquals(int i, const char* code, int length) const {
    return codes[i][1] == length && std::memcmp(text + codes[i][0], code, length) == 0;
}

bool SpeciesCodeList::Contains(const char* code, int length) const {
    if (!text || !code) return false;
    for (int i = 0; i < codeCount; ++i)
        if (CodeEquals(i, code, length)) return true;
    return false;
}

// Swaps the note with the blanks behind it: 1 free and 3 trailing blanks become 4 free ones.
void SpeciesCodeList::MoveNoteToEnd() {
    if (!text || !hasNote || trailingBlanks <= 0) return;
    std::memmove(text + noteStart + trailingBlanks, text + noteStart, noteLength);
    std::memset(text + noteStart, ' ', trailingBlanks);
    noteStart += trailingBlanks;
    freeBlanks += trailingBlanks;
    trailingBlanks = 0;
}

void SpeciesCodeList::ClearNote() {
    if (!text || !hasNote) return;
    std::memset(text + noteStart, ' ', noteLength);
    hasNote = 0;
    noteLength = 0;
    trailingBlanks = 0;
    noteStart = kW;
    freeBlanks = kW - codeEnd;
}

// Shifts the note right first and erases it only if that is not enough. The strict comparison
// keeps one blank behind the codes, which separates them from a note.
bool SpeciesCodeList::MakeRoom(int m) {
    if (m >= freeBlanks) MoveNoteToEnd();
    if (m >= freeBlanks) ClearNote();
    return m < freeBlanks;
}

// Puts the code in front: "XYZ" into "AB,CD" has m = 4 and gives "XYZ,AB,CD"; the old starts 0 and
// 3 become 4 and 7, and codeEnd goes from 5 to 9.
int SpeciesCodeList::InsertCode(const char* code, int length) {
    if (!text || !code || length < 1 || length > kW) return 0;
    const int m = length + (codeCount > 0 ? 1 : 0);
    if (!MakeRoom(m)) return 0;
    if (codeCount > 0) {
        std::memmove(text + m, text, codeEnd);
        text[length] = ',';
    }
    std::memcpy(text, code, length);
    for (int k = codeCount; k > 0; --k) {
        codes[k][0] = codes[k - 1][0] + m;
        codes[k][1] = codes[k - 1][1];
    }
    codes[0][0] = 0;
    codes[0][1] = length;
    codeEnd += m;
    freeBlanks -= m;
    ++codeCount;
    return 1;
}

// Copies the other list's codes as one block, duplicates included, so either all of them go in or
// none.
int SpeciesCodeList::InsertAllCodes(const SpeciesCodeList& other) {
    if (!text || !other.text || other.codeCount <= 0) return 0;
    const int m = other.codeEnd + (codeCount > 0 ? 1 : 0);
    if (codeCount + other.codeCount > SpeciesFieldLayout::kMaxCodes) return 0;
    if (!MakeRoom(m)) return 0;
    if (codeCount > 0) {
        std::memmove(text + m, text, codeEnd);
        text[other.codeEnd] = ',';
    }
    std::memmove(text, other.text, other.codeEnd);
    // Runs downwards so that no entry is overwritten before it has been moved.
    for (int k = codeCount - 1; k >= 0; --k) {
        codes[k + other.codeCount][0] = codes[k][0] + m;
        codes[k + other.codeCount][1] = codes[k][1];
    }
    for (int k = 0; k < other.codeCount; ++k) {
        codes[k][0] = other.codes[k][0];
        codes[k][1] = other.codes[k][1];
    }
    codeCount += other.codeCount;
    codeEnd += m;
    freeBlanks -= m;
    return 1;
}

// Without all, a code already present is skipped and counts as success; one that does not fit
// makes the result 0, but the rest are still tried.
int SpeciesCodeList::AddCodes(const SpeciesCodeList& other, int all) {
    if (all) return InsertAllCodes(other);
    if (!text || !other.text || other.codeCount <= 0) return 0;
    int result = 1;
    // Last to first, because each insertion goes in front: "A,B" added to "C" gives "B,C", then
    // "A,B,C".
    for (int k = other.codeCount - 1; k >= 0; --k) {
        const char* code = other.text + other.codes[k][0];
        const int length = other.codes[k][1];
        if (!Contains(code, length) && !InsertCode(code, length)) result = 0;
    }
    return result;
}

// Takes one comma along unless the code is the only one; the freed bytes join freeBlanks and the
// note stays put. Removing index 1 from "AB,CD,EF" moves "EF" from 6 to 3, blanks bytes 5 to 7 and
// sets codeEnd to 5.
void SpeciesCodeList::RemoveCode(int i) {
    if (!text || i < 0 || i >= codeCount) return;
    const int start = codes[i][0];
    const int length = codes[i][1];
    if (codeCount == 1) {
        std::memset(text + start, ' ', length);
        codeEnd = 0;
        freeBlanks += length;
    } else if (i == codeCount - 1) {
        std::memset(text + start - 1, ' ', length + 1);
        codeEnd -= length + 1;
        freeBlanks += length + 1;
    } else {
        const int from = start + length + 1;
        std::memmove(text + start, text + from, codeEnd - from);
        std::memset(text + codeEnd - (length + 1), ' ', length + 1);
        for (int k = i; k < codeCount - 1; ++k) {
            codes[k][0] = codes[k + 1][0] - (length + 1);
            codes[k][1] = codes[k + 1][1];
        }
        codeEnd -= length + 1;
        freeBlanks += length + 1;
    }
    codes[codeCount - 1][0] = 0;
    codes[codeCount - 1][1] = 0;
    --codeCount;
}

// The caller must pass a valid index and have d bytes free. Putting "WXYZ" over "AB" in "AB,CD"
// has d = 2: the start of "CD" goes from 3 to 5 and codeEnd from 5 to 7.
void SpeciesCodeList::ReplaceAt(int i, const char* newCode, int newLength) {
    const int start = codes[i][0];
    const int d = newLength - codes[i][1];
    if (d > 0) {
        std::memmove(text + start + d, text + start, codeEnd - start);
    } else if (d < 0) {
        const int from = start + codes[i][1];
        std::memmove(text + start + newLength, text + from, codeEnd - from);
        std::memset(text + codeEnd + d, ' ', -d);
    }
    std::memcpy(text + start, newCode, newLength);
    codes[i][1] = newLength;
    for (int k = i + 1; k < codeCount; ++k) codes[k][0] += d;
    codeEnd += d;
    freeBlanks -= d;
}

// Returns 1 when a code was replaced or the list is empty, and 0 when matches were only removed or
// none was found.
int SpeciesCodeList::ReplaceCode(const char* oldCode, int oldLength, const char* newCode, int newLength,
                                 int allowDuplicate) {
    if (!text) return 0;
    if (codeCount == 0) return 1;
    const bool possible = newLength > 0 && newCode && (allowDuplicate || !Contains(newCode, newLength));
    int result = 0;
    const int d = newLength - oldLength;
    int k = 0;
    while (k < codeCount) {
        if (!CodeEquals(k, oldCode, oldLength)) {
            ++k;
            continue;
        }
        if (!possible) {
            RemoveCode(k);
            // k stays, since the next code has moved into this place.
            continue;
        }
        if (d <= 0) {
            ReplaceAt(k, newCode, newLength);
            result = 1;
            ++k;
            continue;
        }
        if (d >= freeBlanks) MoveNoteToEnd();
        if (d >= freeBlanks) ClearNote();
        // The first replacement may use up the last blank, because ClearNote has left no note for
        // the codes to run into. Once one has succeeded, a further match that does not fit is
        // removed instead.
        if (d < freeBlanks || (d == freeBlanks && !result)) {
            ReplaceAt(k, newCode, newLength);
            result = 1;
            ++k;
        } else if (result) {
            RemoveCode(k);
        } else {
            ++k;  // does not fit: left unchanged
        }
    }
    return result;
}
