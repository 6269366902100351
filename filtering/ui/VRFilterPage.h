#pragma once
// One page of the filter editor: rows of limit boxes (Min, Max) with their
// Use box, single number boxes and check boxes, each bound to a field of
// the sheet's working filter. Boxes show display units (kHz, ms, s, OPS,
// %); stored value = display value x factor, truncated toward zero.
//
// A typed value is checked in double before it is converted: a text that
// is not a number, or whose stored value would not fit the field (or the
// row's own range), is refused with a message naming the range; the field
// keeps its value and the focus goes back to the box. The page applies
// (reads every box into the working filter, then VRFilterSheet's
// ApplyToEditor) on its Apply button, on every click of a check box and
// when a box loses the focus.
//
// The Calls page (reject radios, LowStart / HighStart, horseshoe enabling)
// is this class with its extra rules switched on by the page kind.
//
// UI thread only.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "filtering/VRfilter.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class VRFilterSheet;

class VRFilterPage : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Calls, Body, Frequencies, Slopes, Times, Sequence, Horseshoe };
    using Field = std::int32_t VRfilter::*;

    // A number box: stored = shown x factor. Integer boxes take whole
    // numbers only. lo / hi bound the shown value (inclusive).
    struct Number {
        int id = 0;
        Field field = nullptr;
        double factor = 1;
        bool integer = false;
        double lo = 0;
        double hi = 0;
    };
    struct Check {
        int id = 0;
        Field field = nullptr;
        const char* text = "Use";
    };
    struct Row {
        const char* label = "";
        std::vector<Number> numbers;  // Min then Max (or one box)
        std::vector<Check> checks;    // its Use box, if any
        bool defaults = true;         // Set Page Defaults resets the numbers
        bool defaultChecks = true;    // ... and the check boxes
    };

    VRFilterPage(Kind kind, VRFilterSheet* sheet);

    QString Caption() const;
    // Shows the working filter's values.
    void Fill();
    // Reads every box into the working filter; false when a box was
    // refused (its field kept, the message shown).
    bool ReadInto(VRfilter& f);
    // Apply: ReadInto the working filter, then ApplyToEditor.
    void Apply();
    void SetPageDefaults();

    QLineEdit* Box(int id) const;
    QCheckBox* CheckBox(int id) const;

private:
    void Build();
    void EnableControls();
    void OnRejectRadio(int index);
    void OnStartBox(bool low);

    Kind kind_;
    VRFilterSheet* sheet_;
    std::vector<Row> rows_;
    std::vector<std::pair<Number, QLineEdit*>> boxes_;
    std::vector<std::pair<Check, QCheckBox*>> checks_;
    std::vector<QRadioButton*> rejectRadios_;
    bool filling_ = false;
    bool applying_ = false;
};
