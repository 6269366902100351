#pragma once
// The filter editor's "Synthetic" page: the two line tests (each an X and a
// Y variable chosen from the twelve line variables, two points of the line
// and the Min / Max band around it) and the Pmc limits. Every number is
// converted with the unit record of its variable: stored = shown x scale,
// rounded half up, and valid only inside the variable's range (the Min and
// Max boxes: within +-highest). A valid entry goes into the working filter
// at once and is applied; an invalid one changes nothing.
//
// UI thread only.
#include <QWidget>
#include <cstdint>
#include <string>

#include "filtering/VRfilter.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class VRFilterSheet;

class VRFilterPageSynthetic : public QWidget {
    Q_OBJECT
public:
    // Fields of ReadControls, as bits: per line (L = 0, 1) bit L * 9 + k
    // with k = the order below; then the Pmc Use box and the Pmc pair.
    enum LineField { kX = 0, kX1, kX2, kY, kY1, kY2, kMin, kMax, kUse, kPerLine };
    static constexpr unsigned kPmcUse = 1u << 18;
    static constexpr unsigned kPmcPair = 1u << 19;
    static constexpr unsigned kAll = (1u << 20) - 1;
    static constexpr unsigned Bit(int line, int k) { return 1u << (line * kPerLine + k); }

    explicit VRFilterPageSynthetic(VRFilterSheet* sheet);

    void FillControls(const VRfilter& f);
    // Reads the fields of mask into target; returns the fields that were valid.
    unsigned ReadControls(VRfilter& target, unsigned mask);
    void SetPageDefaults();
    void ApplyAndClose();

    QLineEdit* Box(int line, int k) const;
    QComboBox* Choice(int line, bool y) const;
    QCheckBox* UseBox(int line) const;
    QLabel* Caption(int line) const;

    static bool IsNumberText(const std::string& text, double* value = nullptr);
    static std::string FormatLineValue(std::int32_t stored, const LineVariableInfo& record);
    // The stored value of text; false when it is not a number or out of range.
    static bool ParseLineValue(const std::string& text, const LineVariableInfo& record, bool symmetric,
                               std::int32_t& stored);
    static bool ParsePmcPair(const std::string& lo, const std::string& hi, std::int32_t& storedLo,
                             std::int32_t& storedHi);

private:
    struct Line {
        QComboBox* x = nullptr;
        QComboBox* y = nullptr;
        QLineEdit* boxes[kPerLine] = {};
        QCheckBox* use = nullptr;
        QLabel* caption = nullptr;
        LineVariableInfo xRecord;
        LineVariableInfo yRecord;
    };
    void SetLineCaption(int line);
    // Reads mask into a fresh default filter and copies what was valid
    // (for a choice: only when the choice itself was) into the working one.
    void TakeEntry(unsigned mask, unsigned needed);
    static void CopyFields(const VRfilter& from, VRfilter& to, unsigned mask);

    VRFilterSheet* sheet_;
    Line lines_[2];
    QCheckBox* pmcUse_ = nullptr;
    QLineEdit* pmcMin_ = nullptr;
    QLineEdit* pmcMax_ = nullptr;
    bool filling_ = false;
};
