#include "app/ui/CAboutDlg.h"

#include "app/StartupValues.h"
#include "platform/ui/Windows1252.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

QPlainTextEdit* Paragraph(QWidget* parent, int control, const char* text, int lines) {
    auto* box = new QPlainTextEdit(QString::fromLatin1(text), parent);
    box->setObjectName(QStringLiteral("edit%1").arg(control));
    box->setReadOnly(true);
    box->setFixedHeight(box->fontMetrics().lineSpacing() * (lines + 1));
    return box;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About ") + platform::FromWindows1252(theProductName));
    auto* layout = new QVBoxLayout(this);
    const std::pair<int, const std::string*> texts[] = {
        {1330, &theVersionDescription},
        {1331, &theVersionLine},
        {1332, &theVersionLegalLine},
        {1333, &theVersionAuthorLine},
    };
    for (const auto& [control, text] : texts) {
        auto* label = new QLabel(platform::FromWindows1252(*text), this);
        label->setObjectName(QStringLiteral("static%1").arg(control));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    layout->addWidget(Paragraph(this, 1360,
                                "Thanks to the bat workers whose recordings, questions and patience "
                                "shaped this program.",
                                2));
    layout->addWidget(Paragraph(this, 1363,
                                "The README beside the program explains how to open, filter, measure and "
                                "label recordings. Questions and faults go to the author named above.",
                                3));
    layout->addWidget(Paragraph(this, 1364, "Good bat hunting!", 1));
    auto* loaded = new QLabel(
        QStringLiteral("Loaded from: ") + QFile::decodeName(QByteArray::fromStdString(theProgramPath)), this);
    loaded->setObjectName(QStringLiteral("static1626"));
    loaded->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(loaded);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

QLabel* CAboutDlg::Text(int control) const { return findChild<QLabel*>(QStringLiteral("static%1").arg(control)); }
