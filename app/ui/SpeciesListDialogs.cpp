/*
 * Builds three dialogs in code and gives their fields and some of their buttons numeric object
 * names by which they can be found. The first two keep their result in the edit widget, so the
 * caller reads Text() while the dialog object still exists. The third takes its start values from
 * theConfiguration and writes them back in its destructor.
 */
#include "app/ui/SpeciesListDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include "core/VRconfiguration.h"
#include "platform/ui/Windows1252.h"

SppListContext::SppListContext(const QString& text, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Change button text"));
    edit_ = new QLineEdit(text.left(8), this);
    edit_->setObjectName(QStringLiteral("1357"));
    edit_->setMaxLength(8);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    revert_ = new QPushButton(QStringLiteral("Revert"), this);
    revert_->setObjectName(QStringLiteral("1240"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Revert ends with the same accepted result as Close, so the caller can tell the two apart
    // only by the text "***".
    connect(revert_, &QPushButton::clicked, this, [this] {
        edit_->setText(QStringLiteral("***"));
        accept();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(close);
    buttons->addWidget(revert_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addLayout(buttons);
}

QString SppListContext::Text() const { return edit_->text(); }

SpeciesListEditor::SpeciesListEditor(const QString& text, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Dialog"));
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("1518"));
    // The box works with LF alone, and Text() puts the CR back. The copy is needed because replace
    // changes the string in place.
    edit_->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    auto* update = new QPushButton(QStringLiteral("Update"), this);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A button with ActionRole raises neither accepted nor rejected, so Update leaves the dialog
    // open.
    box->addButton(update, QDialogButtonBox::ActionRole);
    connect(update, &QPushButton::clicked, this, &SpeciesListEditor::Update);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(box);
    resize(260, 420);
}

QString SpeciesListEditor::Text() const {
    return edit_->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

// For "/x", "MYLU", "", "EPFU" the first line is dropped, the labels are "MYLU", one blank and
// "EPFU", and 37 blank labels follow. The result has 45 lines: 40 labels, four button markers and
// the end marker. Running it on its own output changes nothing, since the markers start with "/"
// and are dropped and made again.
QString SpeciesListEditor::UpdatedText(const QString& text) {
    QString out = QStringLiteral("//Button 00\n");
    int labels = 0;
    auto add = [&](const QString& label) {
        out += (label.isEmpty() ? QStringLiteral(" ") : label) + QLatin1Char('\n');
        ++labels;
        // The count already includes the label just added, so "//Button 10" comes after the tenth
        // label and before the one with index 10.
        if (labels == 10 || labels == 20 || labels == 30)
            out += QStringLiteral("//Button %1\n").arg(labels);
        else if (labels == 40)
            out += QStringLiteral("//End\n");
    };
    QString normal = text;
    // CR LF must go first: replacing single CRs first would turn one CR LF into two line ends and
    // add an empty label.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normal.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // the line end of the last line starts no line
    for (const QString& line : lines) {
        if (labels == 40) break;
        if (!line.startsWith(QLatin1Char('/'))) add(line);
    }
    while (labels < 40) add(QString());
    return out;
}

void SpeciesListEditor::Update() {
    // setPlainText resets caret and scroll position, so both are read beforehand. The caret is
    // kept as a character offset, so it may land in another label when markers are added or
    // dropped.
    const int firstVisible = edit_->verticalScrollBar()->value();
    const int caret = edit_->textCursor().position();
    edit_->setPlainText(UpdatedText(edit_->toPlainText()));
    QTextCursor c = edit_->textCursor();
    // characterCount includes the final paragraph end, so the last valid position is one less:
    // "AB" counts 3 and allows positions 0 to 2.
    c.setPosition(std::min(caret, static_cast<int>(edit_->document()->characterCount()) - 1));
    edit_->setTextCursor(c);
    // Comes last because setting the cursor may scroll the box to show the caret.
    edit_->verticalScrollBar()->setValue(firstVisible);
}

SppListReplace::SppListReplace(const QString& lastPressed, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Replace species in marked files"));
    auto* note = new QLabel(QStringLiteral("PLEASE NOTE: \nThis only works on marked files. \n"
                                           "If no files have been marked,\n  it will have no effect."),
                            this);
    from_ = new QLineEdit(platform::FromWindows1252(theConfiguration.rslReplaceFrom), this);
    from_->setObjectName(QStringLiteral("1358"));
    // A longer stored value is cut to twelve characters here, and the cut text is what the
    // destructor stores.
    from_->setMaxLength(12);
    to_ = new QLineEdit(platform::FromWindows1252(theConfiguration.rslReplaceTo), this);
    to_->setObjectName(QStringLiteral("1359"));
    to_->setMaxLength(12);
    auto* last = new QPushButton(QStringLiteral("Last Pressed"), this);
    last->setObjectName(QStringLiteral("1237"));
    connect(last, &QPushButton::clicked, this, [this, lastPressed] { from_->setText(lastPressed); });
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout;
    auto* fromRow = new QHBoxLayout;
    fromRow->addWidget(from_);
    fromRow->addWidget(last);
    form->addRow(QStringLiteral("Change from:"), fromRow);
    form->addRow(QStringLiteral("to:"), to_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addWidget(box);
}

// The fields still exist here, as the base class deletes child widgets only after this body. Until
// the dialog is destroyed, theConfiguration holds the old values even if exec has returned.
SppListReplace::~SppListReplace() {
    theConfiguration.rslReplaceFrom = platform::ToWindows1252(from_->text());
    theConfiguration.rslReplaceTo = platform::ToWindows1252(to_->text());
}
