/*
 * Edits the species codes inside a header text block owned by the caller, and merges one header
 * into another. Attach parses the field into a list that points into the block, so edits through
 * the list change the block itself. Code that writes the species characters directly must parse
 * again, or the list's positions no longer match the text.
 */
#include "core/SpeciesField.h"

#include <cstring>

SpeciesField::SpeciesField(char* blockText) { Attach(blockText); }

SpeciesField::~SpeciesField() { block = nullptr; }

void SpeciesField::Attach(char* blockText) {
    block = blockText;
    list.reset();
    if (block) {
        list = std::make_unique<SpeciesCodeList>();
        list->Parse(block + kSpeciesOffset);
    }
}

int SpeciesField::AddSpecies(const char* codesText, int length, int all) {
    if (!block || !list || !codesText || length <= 0) return 0;
    char buffer[kSpeciesWidth];
    // Parse reads a full 50 characters, so shorter input is padded with blanks.
    std::memset(buffer, ' ', sizeof buffer);
    std::memcpy(buffer, codesText, length < kSpeciesWidth ? length : kSpeciesWidth);
    SpeciesCodeList added;
    added.Parse(buffer);
    if (added.codeCount == 0) return 0;
    // Counts every added code, even ones already present, plus a joining comma: 24 + 1 + 25 = 50
    // passes, 25 + 1 + 25 = 51 returns 0 with the field untouched.
    if (added.codeEnd + (list->codeCount > 0 ? 1 : 0) + list->codeEnd > kSpeciesWidth) return 0;
    return list->AddCodes(added, all);
}

void SpeciesField::RemoveFirstSpecies() {
    if (list) list->RemoveCode(0);
}

int SpeciesField::ReplaceSpecies(const char* oldCode, int oldLength, const char* newCode, int newLength,
                                 int allowDuplicate) {
    // A new length of 0 passes and removes the old code, but newCode must still be non-null.
    if (!block || !list || !oldCode || !newCode || oldLength < 1 || oldLength > SpeciesFieldLayout::kMaxCodeLength ||
        newLength < 0 || newLength > SpeciesFieldLayout::kMaxCodeLength)
        return 1;
    return list->ReplaceCode(oldCode, oldLength, newCode, newLength, allowDuplicate);
}

void SpeciesField::RemoveDuplicateSpecies() {
    if (!list || list->codeCount < 2) return;
    int i = 1;
    while (i < list->codeCount) {
        bool repeated = false;
        for (int j = 0; j < i && !repeated; ++j)
            repeated =
                list->codes[j][1] == list->codes[i][1] &&
                std::memcmp(list->text + list->codes[j][0], list->text + list->codes[i][0], list->codes[i][1]) == 0;
        // After a removal the next code moves into position i, so i advances only when nothing was
        // removed; the first occurrence stays.
        if (repeated)
            list->RemoveCode(i);
        else
            ++i;
    }
}

void SpeciesField::CopyTextField(char* target, int width, const char* source) {
    if (source[0] == '~') {
        std::memset(target, ' ', width);
        return;
    }
    for (int i = 0; i < width; ++i)
        if (source[i] != ' ') {
            std::memmove(target, source, width);
            return;
        }
}

// Requires both objects to be attached; CopyHeaderText checks this first.
int SpeciesField::MergeSpeciesText(const SpeciesField& other, int all) {
    char* mine = block + kSpeciesOffset;
    const char* theirs = other.block + kSpeciesOffset;
    if (theirs[0] == '~') {
        std::memset(mine, ' ', kSpeciesWidth);
        list->Parse(mine);
        return 1;
    }
    // A note replaces the whole field, codes included; only a field without one is merged code by
    // code.
    if (other.list->hasNote) {
        std::memmove(mine, theirs, kSpeciesWidth);
        list->Parse(mine);
        return 1;
    }
    if (other.list->codeCount > 0) return list->AddCodes(*other.list, all);
    return 1;
}

int SpeciesField::CopyHeaderText(const SpeciesField& other, int all) {
    if (!block || !list || !other.block || !other.list) return 1;
    CopyTextField(block + kTapeOffset, kTapeWidth, other.block + kTapeOffset);
    CopyTextField(block + kDateOffset, kDateWidth, other.block + kDateOffset);
    CopyTextField(block + kLocOffset, kLocWidth, other.block + kLocOffset);
    // The result is held back so the remaining fields are copied even when the codes did not fit.
    const int merged = MergeSpeciesText(other, all);
    CopyTextField(block + kSpecOffset, kSpecWidth, other.block + kSpecOffset);
    CopyTextField(block + kNoteOffset, kNoteWidth, other.block + kNoteOffset);
    CopyTextField(block + kNote1Offset, kNote1Width, other.block + kNote1Offset);
    return merged;
}
