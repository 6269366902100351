#pragma once
// Editor of the Species field inside a 275-character header text block
// (Tape 0/8, Date 8/8, Loc 16/40, Species 56/50, Spec 106/16, Note 122/73,
// Note1 195/80). The block is not owned and must outlive the field (or be
// detached with Attach(nullptr)). The parse list is owned. Results: 1 done,
// 0 nothing added or no room; nothing is ever shown to the user.
#include <memory>

#include "core/SpeciesCodeList.h"

class SpeciesField {
public:
    static constexpr int kTapeOffset = 0, kTapeWidth = 8;
    static constexpr int kDateOffset = 8, kDateWidth = 8;
    static constexpr int kLocOffset = 16, kLocWidth = 40;
    static constexpr int kSpeciesOffset = 56, kSpeciesWidth = 50;
    static constexpr int kSpecOffset = 106, kSpecWidth = 16;
    static constexpr int kNoteOffset = 122, kNoteWidth = 73;
    static constexpr int kNote1Offset = 195, kNote1Width = 80;
    static constexpr int kBlockLength = 275;

    explicit SpeciesField(char* block = nullptr);
    ~SpeciesField();
    SpeciesField(const SpeciesField&) = delete;
    SpeciesField& operator=(const SpeciesField&) = delete;

    // Binds to a block (null detaches) and parses its Species field.
    void Attach(char* block);
    char* GetBlock() const { return block; }
    SpeciesCodeList* GetList() const { return list.get(); }

    // Adds the codes of a text (its first `length` characters, at most 50)
    // in front of the field's codes; all != 0 adds them all, else only the
    // missing ones. 0 when the text holds no codes or they do not fit.
    int AddSpecies(const char* codesText, int length, int all);
    void RemoveFirstSpecies();
    // Returns 1 without change when the arguments are out of range.
    int ReplaceSpecies(const char* oldCode, int oldLength, const char* newCode, int newLength, int allowDuplicate);
    void RemoveDuplicateSpecies();
    // Copies another header's texts into this one; a source field starting
    // with '~' blanks the target, an all-blank source keeps the target, and
    // the Species field is merged. 0 only when merging codes ran out of room.
    int CopyHeaderText(const SpeciesField& other, int all);
    static void CopyTextField(char* target, int width, const char* source);
    int MergeSpeciesText(const SpeciesField& other, int all);

private:
    char* block = nullptr;
    std::unique_ptr<SpeciesCodeList> list;
};
