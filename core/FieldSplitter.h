#pragma once
// Splits one text line into fields at blanks and tabs, or at tabs alone, and
// reads a field as text, integer or real number. Used line by line by the
// readers of the measure and period files.
//
// Splitting rules: two separators in a row give an empty field between
// them, a leading separator an empty first field, a trailing separator no
// empty last field; an empty line gives no field.
#include <string>
#include <vector>

class FieldSplitter {
public:
    int fieldCount = 0;               // number of fields of the last split
    std::vector<std::string> fields;  // the fields of the last split

    FieldSplitter() = default;

    void Clear();
    int SplitWhitespace(const std::string& line);  // blank and tab separate; returns fieldCount
    int SplitTabs(const std::string& line);        // tab alone separates; returns fieldCount

    // Field i, or "" when i >= fieldCount. Throws std::invalid_argument for a
    // negative i (a caller error).
    std::string GetField(int i) const;
    // True with the field's base-10 value when field i, trimmed of white
    // space, is an integer text (PathString::IsIntegerText; a lone sign reads
    // as 0); else value 0 and false. Values beyond the int range saturate.
    bool GetFieldInt(int i, int& value) const;
    // value = the field's number when it is a decimal text
    // (PathString::IsDecimalText), else 0.0. Always returns true: a missing
    // or non-numeric field reads as 0.0 and is not reported. Independent of
    // the C locale.
    bool GetFieldDouble(int i, double& value) const;

private:
    int Split(const std::string& line, const char* separators);
};
