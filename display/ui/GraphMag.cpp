/*
 * Offers four limits as lists of tens and writes a choice back when its list closes. The
 * constructor ties each control number to a value range and a member, and showEvent fills the
 * lists from the members, so the caller must set these before the first show. GraphMagList reports
 * the closing that triggers the write. The write does not wait for OK, so after Cancel the members
 * may already have changed.
 */
#include "display/ui/GraphMag.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

void GraphMagList::showPopup() {
    open_ = true;
    QComboBox::showPopup();
}

void GraphMagList::hidePopup() {
    QComboBox::hidePopup();
    if (!open_) return;
    // Cleared before the signal, so a further hidePopup call from a slot does not report the same
    // closing twice.
    open_ = false;
    emit closedUp();
}

GraphMag::GraphMag(QWidget* parent)
    : QDialog(parent),
      bindings_{{1489, -100, 90, &Tmin, nullptr},
                {1491, -50, 150, &Tmax, nullptr},
                {1445, -10, 80, &RHmin, nullptr},
                {1490, 10, 110, &RHmax, nullptr}} {
    setWindowTitle(QStringLiteral("Graph limits"));
    auto* form = new QFormLayout;
    const char* names[4] = {"Tmin", "Tmax", "RHmin", "RHmax"};
    for (int i = 0; i < 4; ++i) {
        Binding& b = bindings_[i];
        b.list = new GraphMagList(this);
        b.list->setObjectName(QStringLiteral("combo%1").arg(b.control));
        form->addRow(QString::fromLatin1(names[i]), b.list);
        // The captured reference points into bindings_, which lives as long as the dialog.
        connect(b.list, &GraphMagList::closedUp, this, [&b] {
            if (b.list->currentIndex() >= 0) *b.member = b.list->currentData().toInt();
        });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

GraphMagList* GraphMag::List(int control) const {
    for (const Binding& b : bindings_)
        if (b.control == control) return b.list;
    return nullptr;
}

void GraphMag::showEvent(QShowEvent* e) {
    // A second show must not append the values again.
    if (!filled_) {
        filled_ = true;
        // The targets: minima cut towards zero, maxima rounded to the
        // nearest ten.
        const int targets[4] = {Tmin / 10 * 10, (Tmax + 5) / 10 * 10, RHmin / 10 * 10, (RHmax + 5) / 10 * 10};
        for (int i = 0; i < 4; ++i) {
            Binding& b = bindings_[i];
            const QSignalBlocker quiet(b.list);
            // Stays at the first item when the target is not in the list: a Tmax of 200 lies
            // beyond 150 and selects -50. A Tmax of 37 gives the target 40, and a Tmin of -15
            // gives -10.
            int selected = 0;
            for (int v = b.first; v <= b.last; v += 10) {
                if (v == targets[i]) selected = b.list->count();
                b.list->addItem(QString::number(v), v);
            }
            b.list->setCurrentIndex(selected);
        }
    }
    QDialog::showEvent(e);
}
