#pragma once
// The vertical limits of the temperature and humidity graph: four lists of
// values in steps of ten (whole degrees, whole percent). The caller sets
// Tmin, Tmax, RHmin, RHmax, runs exec() and reads them after OK. Each list
// opens at the value nearest the caller's by the graph's rounding (its first
// item when none is equal); a member changes only when its list has been
// opened and closed again, so a list left alone returns the caller's value
// unrounded. UI thread only.
#include <QComboBox>
#include <QDialog>

// A drop-down list that says when its list closes.
class GraphMagList : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    // Says closedUp only when the list was open: Qt also calls it while the
    // dialog closes.
    void hidePopup() override;
signals:
    void closedUp();

private:
    bool open_ = false;
};

class GraphMag : public QDialog {
    Q_OBJECT
public:
    explicit GraphMag(QWidget* parent = nullptr);

    int Tmin = 0;
    int Tmax = 0;
    int RHmin = 0;
    int RHmax = 0;

    // 1489 Tmin, 1491 Tmax, 1445 RHmin, 1490 RHmax.
    GraphMagList* List(int control) const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    struct Binding {
        int control;
        int first, last;
        int* member;
        GraphMagList* list;
    };
    Binding bindings_[4];
    bool filled_ = false;
};
