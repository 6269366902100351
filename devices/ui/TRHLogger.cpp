/*
 * Lays out the logger window and turns its buttons into calls of the owner's callbacks. Values,
 * buttons and status label are kept in one map by control id, and the display methods find their
 * labels there. Run and Stop swap the enabled buttons and keep running_ in step, while Setup edits
 * copies of the indexes in a TRHDlgSetup.
 */
#include "devices/ui/TRHLogger.h"

#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "devices/ui/TRHDlgSetup.h"

// The chooser is one static object shared by all loggers, returned by reference so that assigning
// to it replaces the dialog for every later Run.
TRHLogger::SaveChooser& TRHLogger::Chooser() {
    static SaveChooser chooser = [](QWidget* parent, const QString& current) {
        QFileDialog dlg(parent, QStringLiteral("Save As"), current);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("txt"));
        dlg.setNameFilter(QStringLiteral("Vireta Logger Files (*.txt)"));
        if (!current.isEmpty()) dlg.selectFile(current);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                 : QString();
    };
    return chooser;
}

// Channel 1 has ids 1006 to 1008; channels 2 to 8 start at 1038 in steps of four, of which three
// are used. Humidity of channel 3 is 1038 + 4 * 1 + 1 = 1043. The function checks no range.
int TRHLogger::FieldId(int channel, int which) {
    if (channel == 1) return 1006 + which;
    return 1038 + 4 * (channel - 2) + which;
}

TRHLogger::TRHLogger(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("MultiChannel Moistrix Logger"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Ch")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Temp C")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("RH %")), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Dew C")), 0, 3);
    for (int n = 1; n <= 8; ++n) {
        grid->addWidget(new QLabel(QString::number(n)), n, 0);
        for (int k = 0; k < 3; ++k) {
            auto* value = new QLabel(QStringLiteral("-"));
            controls_[FieldId(n, k)] = value;
            grid->addWidget(value, n, k + 1);
        }
    }
    auto* now = new QLabel;
    auto* last = new QLabel(QStringLiteral("none"));
    auto* status = new QLabel(QStringLiteral("Ready and waiting"));
    controls_[1004] = now;
    controls_[1022] = last;
    controls_[1023] = status;
    grid->addWidget(new QLabel(QStringLiteral("Current Time")), 9, 0, 1, 2);
    grid->addWidget(now, 9, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Last Measure")), 10, 0, 1, 2);
    grid->addWidget(last, 10, 2, 1, 2);

    auto* buttons = new QHBoxLayout;
    const std::pair<int, const char*> texts[] = {{1000, "Run"}, {1001, "Stop"}, {1002, "Setup"}, {1, "Quit"}};
    for (const auto& [id, text] : texts) {
        auto* b = new QPushButton(QString::fromLatin1(text));
        // Without this, Enter in the dialog could press one of the buttons, since push buttons in
        // a QDialog are auto-default.
        b->setAutoDefault(false);
        controls_[id] = b;
        buttons->addWidget(b);
    }
    connect(static_cast<QPushButton*>(Control(1000)), &QPushButton::clicked, this, &TRHLogger::Run);
    connect(static_cast<QPushButton*>(Control(1001)), &QPushButton::clicked, this, &TRHLogger::Stop);
    connect(static_cast<QPushButton*>(Control(1002)), &QPushButton::clicked, this, &TRHLogger::Setup);
    connect(static_cast<QPushButton*>(Control(1)), &QPushButton::clicked, this, &TRHLogger::Quit);
    Control(1001)->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(status);
    layout->addLayout(buttons);

    // The time field stays blank until the first tick, one second after construction. The timer is
    // a child of the dialog and stops with it.
    auto* clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this,
            [now] { now->setText(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss"))); });
    clock->start(1000);
}

QWidget* TRHLogger::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Gives null for an unknown id and also for a button's id, since the cast checks the type.
QLabel* TRHLogger::label(int id) const { return qobject_cast<QLabel*>(Control(id)); }

void TRHLogger::ShowReading(int channel, double t, double rh, double dew, const std::string& hhmmss) {
    if (channel < 1 || channel > 8) {
        for (int n = 1; n <= 8; ++n)
            for (int k = 0; k < 3; ++k) label(FieldId(n, k))->setText(QStringLiteral("-"));
        label(1022)->clear();
        return;
    }
    const double values[3] = {t, rh, dew};
    // One decimal, padded to five characters: 21.47 shows as " 21.5".
    for (int k = 0; k < 3; ++k) label(FieldId(channel, k))->setText(QString::asprintf("%5.1f", values[k]));
    label(1022)->setText(QString::fromStdString(hhmmss));
}

void TRHLogger::ShowStatus(const QString& text) { label(1023)->setText(text); }

// The path is stored and onSetup called before onStart, because the graph view copies the path to
// the settings in onSetup and its start handler reads it from there. Reversing the two would log
// to the previous path.
void TRHLogger::Run() {
    const QString chosen = Chooser()(this, QString::fromStdString(outputPath));
    // Cancel logs without a file.
    outputPath = chosen.toStdString();
    if (onSetup) onSetup();
    Control(1001)->setEnabled(true);
    Control(1000)->setEnabled(false);
    Control(1002)->setEnabled(false);
    running_ = true;
    if (onStart) onStart();
}

void TRHLogger::Stop() {
    running_ = false;
    if (onStop) onStop();
    Control(1001)->setEnabled(false);
    Control(1000)->setEnabled(true);
    Control(1002)->setEnabled(true);
}

// The dialog works on copies, so Cancel leaves the indexes alone and does not call onSetup.
void TRHLogger::Setup() {
    TRHDlgSetup dlg(this);
    dlg.portIndex = portIndex;
    dlg.samplingIndex = samplingIndex;
    if (dlg.exec() != QDialog::Accepted) return;
    portIndex = dlg.portIndex;
    samplingIndex = dlg.samplingIndex;
    if (onSetup) onSetup();
}

// Stops a running log first, so that onStop is called, and then only hides the window. The object
// and its set-up remain for the next showing.
void TRHLogger::Quit() {
    if (running_) Stop();
    hide();
}
