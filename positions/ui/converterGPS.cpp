/*
 * Builds the dialog from the settings and runs the conversion inside the Run button's handler, on
 * the UI thread. The conversion calls back through three hooks: one handles pending events, one
 * reads the stop flag and one shows status text. Stop and closing the dialog merely set that flag,
 * which the conversion picks up through its hook. The source path goes to the settings when
 * chosen, the time zone and thinning when the dialog closes.
 */
#include "positions/ui/converterGPS.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"
#include "positions/GPSconverter.h"
#include "positions/ui/GpsChoosers.h"

namespace {

const char* InputName(int kind) { return kind == GPSconverter::PdaInput ? "PDA" : "GPSU"; }

// A kind that is neither GPSU nor TOPO is named EXCEL.
const char* OutputName(int kind) {
    return kind == GPSconverter::GpsuOutput ? "GPSU" : kind == GPSconverter::TopoOutput ? "TOPO" : "EXCEL";
}

// Returns a reference to the setting itself, so the same call serves for reading and for storing,
// and each input kind remembers its own file.
std::string& SourceKey(int inputKind) {
    return inputKind == GPSconverter::PdaInput ? theConfiguration.GPSConverterSourcePathPDA
                                               : theConfiguration.GPSConverterSourcePathGPSU;
}

}  // namespace

converterGPS::converterGPS(int inputKind, int outputKind, QWidget* parent)
    : QDialog(parent), inputKind_(inputKind), outputKind_(outputKind) {
    setWindowTitle(QStringLiteral("GPS file converter: from %1 to %2")
                       .arg(QLatin1String(InputName(inputKind)), QLatin1String(OutputName(outputKind))));
    auto* layout = new QVBoxLayout(this);

    auto* sourceBox = new QGroupBox(QStringLiteral("Source file"), this);
    sourceLabel_ = new QLabel(sourceBox);
    (new QVBoxLayout(sourceBox))->addWidget(sourceLabel_);
    layout->addWidget(sourceBox);

    auto* statusBox = new QGroupBox(QStringLiteral("Status"), this);
    status_ = new QLabel(statusBox);
    (new QVBoxLayout(statusBox))->addWidget(status_);
    layout->addWidget(statusBox);

    auto* row = new QHBoxLayout;
    auto* chooseBox = new QGroupBox(QStringLiteral("Choose"), this);
    auto* sourceButton = new QPushButton(QStringLiteral("Source"), chooseBox);
    (new QVBoxLayout(chooseBox))->addWidget(sourceButton);
    row->addWidget(chooseBox);
    auto* zoneBox = new QGroupBox(QStringLiteral("Time Zone"), this);
    zone_ = new QLineEdit(zoneBox);
    (new QVBoxLayout(zoneBox))->addWidget(zone_);
    row->addWidget(zoneBox);
    options_ = new QGroupBox(QStringLiteral("Options"), this);
    auto* optionsLayout = new QVBoxLayout(options_);
    auto* group = new QButtonGroup(this);
    const char* texts[] = {"All", "5 secs", "1 min"};
    for (int i = 0; i < 3; ++i) {
        thin_[i] = new QRadioButton(QString::fromLatin1(texts[i]), options_);
        // The button's index is also the value stored in the settings and passed to the
        // conversion: 0 all, 1 five seconds, 2 one minute.
        group->addButton(thin_[i], i);
        optionsLayout->addWidget(thin_[i]);
    }
    row->addWidget(options_);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    run_ = new QPushButton(QStringLiteral("Run"), this);
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    auto* quit = new QPushButton(QStringLiteral("Quit"), this);
    buttons->addWidget(run_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    buttons->addWidget(quit);
    layout->addLayout(buttons);
    stop_->setEnabled(false);
    // Push buttons in a QDialog are auto-default. Turning this off for these three leaves Quit as
    // the only one that Enter in the time zone field can press.
    run_->setAutoDefault(false);
    stop_->setAutoDefault(false);
    sourceButton->setAutoDefault(false);

    connect(sourceButton, &QPushButton::clicked, this, &converterGPS::OnSource);
    connect(run_, &QPushButton::clicked, this, &converterGPS::OnRun);
    connect(stop_, &QPushButton::clicked, this, &converterGPS::OnStop);
    connect(quit, &QPushButton::clicked, this, &QDialog::accept);

    // From here on the stored choices are filled in; this needs the labels, the edit field and the
    // radio buttons made above.
    source_ = gpsui::PathText(SourceKey(inputKind_));
    ShowSource();
    SetStatus(source_.isEmpty() ? QStringLiteral("No starting directory selected") : QString());
    // The setting holds minutes and the field shows hours: 330 appears as 5.5, -210 as -3.5.
    zone_->setText(QString::number(theConfiguration.GPSconverterTZ / 60.0, 'g', 10));
    const int interval = theConfiguration.GPSconverterTimeInterval;
    // A stored value outside 0 to 2 falls back to "All", which also keeps the array index in
    // range.
    thin_[interval >= 0 && interval <= 2 ? interval : 0]->setChecked(true);
    const bool excel = outputKind_ == GPSconverter::ExcelOutput;
    // Hidden buttons keep their checked state, so closing a dialog of another output kind writes
    // the stored thinning back unchanged.
    options_->setVisible(excel);
    options_->setEnabled(excel);
}

QString converterGPS::StatusText() const { return status_->text(); }

void converterGPS::SetStatus(const QString& text) {
    status_->setText(text);
    // setText only schedules a repaint. During a conversion the UI thread is busy, so the label is
    // painted at once.
    status_->repaint();
}

void converterGPS::ShowSource() {
    // Only this copy is shortened to fit the label; source_ keeps the full path for the
    // conversion.
    PathString shown(gpsui::PathBytes(source_));
    shown.ShortenForDisplay(60);
    sourceLabel_->setText(gpsui::PathText(shown));
}

double converterGPS::ZoneHours() const {
    bool ok = false;
    const double hours = zone_->text().trimmed().toDouble(&ok);
    // Text that is no number, or lies beyond 14 hours either way, counts as 0 and is not clamped:
    // "5.5" gives 5.5, "15" gives 0.
    return ok && std::isfinite(hours) && std::fabs(hours) <= 14 ? hours : 0.0;
}

int converterGPS::Thinning() const {
    for (int i = 0; i < 3; ++i)
        if (thin_[i]->isChecked()) return i;
    return 0;
}

void converterGPS::OnSource() {
    const bool pda = inputKind_ == GPSconverter::PdaInput;
    const QString chosen =
        gpsui::ChooseFile(this, QString(), source_,
                          pda ? QStringLiteral("PDA GPS files (*.vrg)") : QStringLiteral("GPSU text files (*.txt)"));
    // Cancelling keeps the earlier source, setting and status.
    if (chosen.isEmpty()) return;
    source_ = chosen;
    SourceKey(inputKind_) = gpsui::PathBytes(source_);
    ShowSource();
    SetStatus(QStringLiteral("Source file selected"));
}

void converterGPS::OnRun() {
    // Events are handled during a run, so this slot can be entered again before the first call has
    // returned.
    if (running_) return;
    if (source_.isEmpty()) {
        platform::ShowMessageBox(this, QStringLiteral("No source file selected"));
        SetStatus(QStringLiteral("No source file selected - Aborted"));
        return;
    }
    // Must be cleared before each run: an earlier Stop leaves it set, and the new run would see a
    // stop request at once.
    stopRequested_ = false;
    running_ = true;
    run_->setEnabled(false);
    stop_->setEnabled(true);
    SetStatus(QStringLiteral("Converting - please wait"));
    GPSconverter conversion;
    // Without this the window would freeze and a click on Stop would not arrive until the
    // conversion had ended.
    conversion.hooks.pump = [] { QApplication::processEvents(QEventLoop::AllEvents); };
    conversion.hooks.stopRequested = [this] { return stopRequested_; };
    conversion.hooks.status = [this](const std::string& s) { SetStatus(QString::fromStdString(s)); };
    // Blocks until the conversion has ended. Zone and thinning are read once here, so editing them
    // during the run does not affect it.
    conversion.Run(inputKind_, outputKind_, gpsui::PathBytes(source_), ZoneHours(), Thinning());
    if (!conversion.messageText.empty())
        platform::ShowMessageBox(this, QString::fromStdString(conversion.messageText), platform::BoxIcon::Warning);
    // Reached after a stopped run as well. The message box comes first, so running_ stays true
    // until the user has closed it.
    stop_->setEnabled(false);
    run_->setEnabled(true);
    running_ = false;
}

void converterGPS::SaveChoices() {
    // Stores minutes again: 5.5 hours become 330. An unusable entry is stored as 0, since
    // ZoneHours returns that.
    theConfiguration.GPSconverterTZ = static_cast<int>(ZoneHours() * 60);
    theConfiguration.GPSconverterTimeInterval = Thinning();
}

// Quit, Escape and the window's close button all end here, so the choices are kept whichever way
// the dialog closes.
void converterGPS::done(int result) {
    stopRequested_ = true;  // a run in progress ends after its record
    SaveChoices();
    QDialog::done(result);
}

void converterGPS::RegisterCommands() {
    const struct {
        CommandItem item;
        int order, input, output;
    } commands[] = {
        {{.first = cmd::kGpsPdaToGpsu, .text = "GPS: PDA to GPSU", .menu = "&Tools"},
         240,
         GPSconverter::PdaInput,
         GPSconverter::GpsuOutput},
        {{.first = cmd::kGpsPdaToExcel, .text = "GPS: PDA to Excel", .menu = "&Tools"},
         250,
         GPSconverter::PdaInput,
         GPSconverter::ExcelOutput},
        {{.first = cmd::kGpsGpsuToTopo, .text = "GPS: GPSU to Topo", .menu = "&Tools"},
         260,
         GPSconverter::GpsuInput,
         GPSconverter::TopoOutput},
    };
    // The two kinds are copied into the callback because the table is local and gone by the time
    // the command is used.
    for (const auto& c : commands)
        MainWindowTools::Register({c.item, c.order, [input = c.input, output = c.output] {
                                       // Each use makes a new dialog, which starts from the
                                       // choices the previous one stored. If it is closed during a
                                       // run, exec() returns only after OnRun has, so the dialog
                                       // outlives the conversion.
                                       converterGPS dlg(input, output);
                                       dlg.exec();
                                   }});
}
