/*
 * Edits the settings for new recordings in three stages. The constructor copies them from
 * theConfiguration into members, Load shows the members, and Store checks the entries and puts
 * them back into the members. Only OnOK writes to theConfiguration, and it uses the members, so
 * Store must have succeeded first. The folder and scroll members are outside OnOK and belong to
 * the caller. Browse and EditHeader change their members directly, without waiting for Store.
 */
#include "app/ui/PropOptionsRecord.h"

#include "app/ui/DlgHeader.h"
#include "app/ui/QuickEntryList.h"
#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "core/ui/FolderChooser.h"

#include <QCheckBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace {

// The last part of a path written with either separator.
QString FileNamePart(const std::string& path) {
    // Paths are kept as bytes in the file system's encoding; decodeName turns them into text, as
    // encodeName in Browse does the reverse.
    return QFile::decodeName(QByteArray::fromStdString(PathString::NamePart(path)));
}

// An integer entry as the dialogs read it: blanks around it allowed.
bool ReadInt(const QLineEdit* edit, int low, int high, int& value, QString& error) {
    // value is written only on success. Empty text, "2.5" or a number too large for an int gets
    // the first message; for line length, 31 gets the second, with 1 and 30 filled in.
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    if (!ok) {
        error = QStringLiteral("Please enter an integer.");
        return false;
    }
    if (v < low || v > high) {
        error = QStringLiteral("Please enter an integer between %1 and %2.").arg(low).arg(high);
        return false;
    }
    value = v;
    return true;
}

// The longest time between calls that microseconds in an int can hold.
constexpr double kMaxTbcLimit = INT_MAX / 1000000.0;

}  // namespace

PropOptionsRecord::PropOptionsRecord(QWidget* parent) : PropOptionsPage(QStringLiteral("Record"), parent) {
    auto* layout = new QVBoxLayout(this);

    auto* folderBox = new QGroupBox(QStringLiteral("Folder for new files"), this);
    auto* folderLayout = new QHBoxLayout(folderBox);
    folder_ = new QLabel(folderBox);
    folder_->setObjectName(QStringLiteral("text1194"));
    auto* browse = new QPushButton(QStringLiteral("&Browse"), folderBox);
    browse->setObjectName(QStringLiteral("button1190"));
    folderLayout->addWidget(folder_, 1);
    folderLayout->addWidget(browse);
    layout->addWidget(folderBox);

    auto* row = new QHBoxLayout;
    auto* headerButton = new QPushButton(QStringLiteral("&Header"), this);
    headerButton->setObjectName(QStringLiteral("button1192"));
    scroll_ = new QCheckBox(QStringLiteral("Scroll display"), this);
    scroll_->setObjectName(QStringLiteral("check1268"));
    calTone_ = new QCheckBox(QStringLiteral("&Save On Cal"), this);
    calTone_->setObjectName(QStringLiteral("check1244"));
    row->addWidget(headerButton);
    row->addWidget(scroll_);
    row->addWidget(calTone_);
    layout->addLayout(row);

    auto* ratioBox = new QGroupBox(QStringLiteral("Division Ratio"), this);
    auto* ratioLayout = new QHBoxLayout(ratioBox);
    ratios_ = new QListWidget(ratioBox);
    ratios_->setObjectName(QStringLiteral("list1193"));
    for (int r : kRatios) ratios_->addItem(QString::number(r));
    ratios_->setMaximumHeight(90);
    spin_ = new QSpinBox(ratioBox);
    spin_->setObjectName(QStringLiteral("spin1195"));
    spin_->setRange(0, 10);
    ratioLayout->addWidget(ratios_);
    ratioLayout->addWidget(spin_);
    layout->addWidget(ratioBox);
    // The list and the spin box drive each other. The exchange ends by itself, because each of
    // them signals only when its value really changes.
    connect(spin_, &QSpinBox::valueChanged, ratios_, [this](int v) { ratios_->setCurrentRow(v); });
    connect(ratios_, &QListWidget::currentRowChanged, spin_, [this](int r) {
        // Row -1 means the list has no current row; passing it on would make the spin box clamp it
        // to 0 and select ratio 1.
        if (r >= 0) spin_->setValue(r);
    });

    auto* monitor = new QFormLayout;
    maxTbc_ = new QLineEdit(this);
    maxTbc_->setObjectName(QStringLiteral("edit1242"));
    lineLength_ = new QLineEdit(this);
    lineLength_->setObjectName(QStringLiteral("edit1243"));
    slack_ = new QLineEdit(this);
    slack_->setObjectName(QStringLiteral("edit1245"));
    auto* tbcRow = new QHBoxLayout;
    tbcRow->addWidget(maxTbc_);
    tbcRow->addWidget(new QLabel(QStringLiteral("secs"), this));
    monitor->addRow(QStringLiteral("MaxTBC"), tbcRow);
    monitor->addRow(QStringLiteral("LineLength"), lineLength_);
    monitor->addRow(QStringLiteral("Slack"), slack_);
    layout->addLayout(monitor);

    auto* listBox = new QGroupBox(QStringLiteral("Species List"), this);
    auto* listLayout = new QHBoxLayout(listBox);
    speciesList_ = new QLabel(listBox);
    speciesList_->setObjectName(QStringLiteral("text1204"));
    auto* edit = new QPushButton(QStringLiteral("&Edit"), listBox);
    edit->setObjectName(QStringLiteral("button1203"));
    listLayout->addWidget(speciesList_, 1);
    listLayout->addWidget(edit);
    layout->addWidget(listBox);
    layout->addStretch();

    connect(browse, &QPushButton::clicked, this, &PropOptionsRecord::Browse);
    connect(headerButton, &QPushButton::clicked, this, &PropOptionsRecord::EditHeader);
    connect(edit, &QPushButton::clicked, this, &PropOptionsRecord::EditSpeciesList);

    // The page's own settings come with it.
    const VRconfiguration& c = theConfiguration;
    header = c.RecordHeader;
    ratioPosition = RatioPosition(c.RecordDivrat);
    // The setting is in microseconds and the page shows seconds: 2500000 becomes 2.5. OnOK
    // multiplies back.
    maxTbcSeconds = c.autoMaxTBC / 1000000.0;
    lineLength = c.autoLineLength;
    slack = c.autoSlack;
    useCalTone = c.RecordUseCalTone != 0;
}

// 20 gives 7. A ratio missing from the list, such as 3, gives 6, so pressing OK after that stores
// 16 in its place.
int PropOptionsRecord::RatioPosition(int ratio) {
    for (int i = 0; i < 11; ++i)
        if (kRatios[i] == ratio) return i;
    return 6;
}

void PropOptionsRecord::Load() {
    folder_->setText(QFile::decodeName(QByteArray::fromStdString(folder)));
    scroll_->setChecked(scroll);
    spin_->setValue(ratioPosition);
    // Setting the spin box is not enough: it starts at 0, so for position 0 it sends no signal and
    // the list would stay without a current row.
    ratios_->setCurrentRow(ratioPosition);
    // Fifteen digits keep each microsecond. The default of six would show 2147.483647 as 2147.48,
    // and Store would then read back the shortened value.
    maxTbc_->setText(QString::number(maxTbcSeconds, 'g', 15));
    lineLength_->setText(QString::number(lineLength));
    slack_->setText(QString::number(slack));
    calTone_->setChecked(useCalTone);
    speciesList_->setText(FileNamePart(theConfiguration.rslQuickPath));
}

bool PropOptionsRecord::Store(QString& error) {
    bool ok = false;
    const double seconds = maxTbc_->text().trimmed().toDouble(&ok);
    // NaN has to be caught here, since both comparisons of the range check below are false for it
    // and would let it through.
    if (!ok || !std::isfinite(seconds)) {
        error = QStringLiteral("Please enter a number.");
        maxTbc_->setFocus();
        return false;
    }
    // Stored as whole microseconds in an int: a longer time would not fit.
    if (seconds < 0 || seconds > kMaxTbcLimit) {
        // The message shows the limit's whole part, 2147.
        error = QStringLiteral("Please enter a number between 0 and %1.").arg(int(kMaxTbcLimit));
        maxTbc_->setFocus();
        return false;
    }
    // The integers go into locals first, and no member is assigned until each entry has passed. A
    // refused slack therefore leaves the time and line length as they were too.
    int length = 0;
    int slackValue = 0;
    if (!ReadInt(lineLength_, 1, 30, length, error)) {
        lineLength_->setFocus();
        return false;
    }
    if (!ReadInt(slack_, 0, 100, slackValue, error)) {
        slack_->setFocus();
        return false;
    }
    maxTbcSeconds = seconds;
    lineLength = length;
    slack = slackValue;
    scroll = scroll_->isChecked();
    // The spin box alone is read, as the connections keep the list on the same position.
    ratioPosition = spin_->value();
    useCalTone = calTone_->isChecked();
    return true;
}

void PropOptionsRecord::OnOK() {
    VRconfiguration& c = theConfiguration;
    // ratioPosition is a public member, so it is checked before it is used as an index; anything
    // outside 0 to 10 falls back to position 6, ratio 16.
    c.RecordDivrat = kRatios[ratioPosition >= 0 && ratioPosition <= 10 ? ratioPosition : 6];
    c.RecordHeader = header;
    c.autoLineLength = lineLength;
    // Store's limit on the seconds is what keeps this product within an int32_t; the cast drops
    // any fraction of a microsecond.
    c.autoMaxTBC = static_cast<int32_t>(maxTbcSeconds * 1000000.0);
    c.autoSlack = slack;
    c.RecordUseCalTone = useCalTone ? 1 : 0;
}

void PropOptionsRecord::Browse() {
    FolderChooser chooser(this);
    chooser.title = QStringLiteral("Select folder for new batfiles");
    chooser.selectedPath = QFile::decodeName(QByteArray::fromStdString(folder));
    if (chooser.exec() != QDialog::Accepted) return;
    std::string chosen = QFile::encodeName(chooser.selectedPath).toStdString();
    // The folder is kept with a closing slash: "/data/rec" becomes "/data/rec/", while "/" stays
    // as it is. The empty test comes first because back() on an empty string is undefined.
    if (chosen.empty() || chosen.back() != '/') chosen += '/';
    folder = chosen;
    folder_->setText(QFile::decodeName(QByteArray::fromStdString(folder)));
}

void PropOptionsRecord::EditHeader() {
    DlgHeader dialog(this);
    // The dialog starts from the page's own header, so opening it again before OK shows the text
    // accepted last, not the stored one.
    dialog.SetHeaderText(header);
    // The dialog's text after Cancel holds the abandoned edits: the page
    // keeps the text it gave.
    if (dialog.exec() == QDialog::Accepted) header = dialog.HeaderText();
}

void PropOptionsRecord::EditSpeciesList() {
    VRrecspecList list(this);
    list.SetEditMode(true);
    // The name is read again from theConfiguration rather than from a member, so this label plays
    // no part in Store or OnOK.
    if (list.exec() == QDialog::Accepted) speciesList_->setText(FileNamePart(theConfiguration.rslQuickPath));
}
