/*
 * Gives the wizard pages their shared parts: object names made from control ids, the result label,
 * and the pointers to the sheet and its strategy. The label exists from construction, but a
 * derived page must place it through ResultRow.
 */
#include "cardreader/ui/SampStratPage.h"

#include <QHBoxLayout>
#include <QLabel>

#include "cardreader/ui/SampStratSheet.h"

SampStratPage::SampStratPage(int dialogId, const QString& caption, QWidget* parent)
    : QWidget(parent), dialogId_(dialogId), caption_(caption) {
    setObjectName(QStringLiteral("page%1").arg(dialogId));
    result_ = Named(new QLabel(this), kResult);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

// Keeps plain pointers and takes no ownership. ShowRatio dereferences the sheet, so this must come
// before a page is activated.
void SampStratPage::Link(SampStratSheet* sheet, SamplingStrategy* strategy) {
    sheet_ = sheet;
    strategy_ = strategy;
}

QWidget* SampStratPage::ResultRow() {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(QStringLiteral("Result: "), row));
    h->addWidget(result_, 1);
    return row;
}

QString SampStratPage::ResultText() const { return result_->text(); }

QWidget* SampStratPage::Control(int id) const { return findChild<QWidget*>(QStringLiteral("ctl%1").arg(id)); }

void SampStratPage::SetResult(const QString& text) { result_->setText(text); }

void SampStratPage::ShowRatio() { SetResult(sheet_->ShowSamplingRatio()); }
