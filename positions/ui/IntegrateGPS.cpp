/*
 * A three-page wizard that writes positions from a GPS track into the recordings of a folder.
 * validateCurrentPage guards the way forward and loads the track into engine_, and initializePage
 * fills the second and third pages from the choices made before. No recording is changed until
 * accept, which writes the positions, offers a map page and sets the result. Run returns that
 * result as a string, and the menu command opens it as a document if it names a file.
 */
#include "positions/ui/IntegrateGPS.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizardPage>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/CQuenfelApp.h"
#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "core/ui/DialogFileProgress.h"
#include "platform/ui/MessageBox.h"
#include "positions/GpsMapPage.h"
#include "positions/ui/GpsChoosers.h"

namespace {

// Time of day only; the questions that use it show no date.
QString Clock(VRT64 t) { return QString::fromStdString(t.Format("hh:mm:ss")); }

bool Ask(QWidget* parent, const QString& text) {
    // Every answer other than Yes counts as no, including a box that was closed without a choice.
    return platform::ShowMessageBox(parent, text, platform::BoxIcon::Warning, platform::BoxButtons::YesNo) ==
           platform::IDYES;
}

void Warn(QWidget* parent, const QString& text) { platform::ShowMessageBox(parent, text, platform::BoxIcon::Warning); }

// The page takes ownership of the rows and, through the layout, of the widgets in them, which is
// why the constructor can create those without a parent. textLabel hands back the label of a page
// whose text is set later.
QWizardPage* MakePage(const QString& title, const QString& text, QLayout* rows, QLabel** textLabel = nullptr) {
    auto* page = new QWizardPage;
    page->setTitle(title);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    layout->addWidget(label);
    if (rows) layout->addLayout(rows);
    layout->addStretch();
    if (textLabel) *textLabel = label;
    return page;
}

// The recordings that the wizard will change, counted per folder: the
// chosen folder's own, then each night folder's.
QString RecordingsByFolder(const QString& folder, const std::vector<std::string>& names) {
    // The map sorts by folder part, and an empty part comes before all others. Two names that
    // share a part give one line with "2 in" and that folder.
    std::map<std::string, int> counts;
    for (const std::string& name : names) {
        ++counts[PathString::FolderPart(name)];
    }
    QStringList lines;
    for (const auto& [sub, n] : counts) lines << QStringLiteral("  %1 in %2").arg(n).arg(folder + gpsui::PathText(sub));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

IntegrateGPS::IntegrateGPS(QWidget* parent) : QWizard(parent) {
    setWindowTitle(QStringLiteral("GPS Integration Wizard"));
    setOption(QWizard::NoBackButtonOnStartPage);

    auto* folderRow = new QHBoxLayout;
    folder_ = new QLineEdit;
    auto* browseFolder = new QPushButton(QStringLiteral("Browse..."));
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browseFolder);
    setPage(FolderPage,
            MakePage(QStringLiteral("Recording folder"),
                     QStringLiteral("Please choose the folder you would like to integrate with GPS data."), folderRow));

    auto* gpsRows = new QVBoxLayout;
    auto* gpsRow = new QHBoxLayout;
    gpsFile_ = new QLineEdit;
    auto* browseGps = new QPushButton(QStringLiteral("Browse..."));
    gpsRow->addWidget(gpsFile_, 1);
    gpsRow->addWidget(browseGps);
    gpsNote_ = new QLabel;
    gpsRows->addLayout(gpsRow);
    gpsRows->addWidget(gpsNote_);
    setPage(GpsFilePage,
            MakePage(QStringLiteral("GPS track"),
                     QStringLiteral("The GPS file (GPSU text) whose last track gives the positions."), gpsRows));

    auto* confirmRows = new QVBoxLayout;
    summary_ = new QLabel;
    summary_->setWordWrap(true);
    confirmRows->addWidget(summary_);
    // The text starts empty and its label is kept in warning_, because the number of files is
    // known only when the page is entered.
    setPage(ConfirmPage, MakePage(QStringLiteral("Write positions"), QString(), confirmRows, &warning_));
    setButtonText(QWizard::FinishButton, QStringLiteral("Continue"));

    connect(browseFolder, &QPushButton::clicked, this, &IntegrateGPS::OnBrowseFolder);
    connect(browseGps, &QPushButton::clicked, this, &IntegrateGPS::OnBrowseGpsFile);
}

void IntegrateGPS::SetSeedFolder(const QString& folder) { folder_->setText(folder); }

QString IntegrateGPS::Folder() const {
    QString f = folder_->text().trimmed();
    // The slash lets callers append a file name directly. An empty field stays empty, since a
    // slash alone would mean the root folder.
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

void IntegrateGPS::OnBrowseFolder() {
    const QString chosen = gpsui::ChooseFolder(
        this,
        QStringLiteral("GPS Integration Wizard: Please choose the folder you would like to integrate with GPS data."),
        folder_->text());
    // A cancelled choice is empty and leaves the typed text alone.
    if (!chosen.isEmpty()) folder_->setText(chosen);
}

void IntegrateGPS::OnBrowseGpsFile() {
    const QString chosen =
        gpsui::ChooseFile(this, QStringLiteral("Choose GPS file"), Folder(), QStringLiteral("Choose GPS file (*)"));
    if (!chosen.isEmpty()) gpsFile_->setText(chosen);
}

// QWizard calls this when a page is reached by going forward, so a folder changed after going back
// is looked at again.
void IntegrateGPS::initializePage(int id) {
    if (id == GpsFilePage) {
        const QString own = Folder() + QStringLiteral("gps.txt");
        const QString found = gpsui::PathText(GpsIntegration::FindGpsFile(gpsui::PathBytes(Folder())));
        // A file found for the folder replaces whatever the field held. The search can also return
        // a file from elsewhere, and comparing it with own picks the note that tells the user
        // which one it is.
        if (!found.isEmpty()) {
            gpsFile_->setText(found);
            gpsNote_->setText(found == own ? QStringLiteral("The folder's own gps.txt is used.")
                                           : QStringLiteral("The gps.txt of the download is used."));
        } else {
            gpsNote_->setText(QStringLiteral("The folder has no gps.txt: please choose a GPS file."));
        }
    } else if (id == ConfirmPage) {
        const std::vector<std::string> names = GpsIntegration::ListRecordings(gpsui::PathBytes(Folder()));
        const int n = static_cast<int>(names.size());
        // The first arg puts the number in %1. The second fills %2 and %3 in one step, so a '%' in
        // a folder name is not taken for a placeholder. With no recordings the page still appears,
        // but without the warning.
        warning_->setText(n == 0 ? QStringLiteral("The folder holds no Vireta file: no position data is changed.")
                                 : QStringLiteral("WARNING You are about to permanently change\nposition data in %1 "
                                                  "Vireta %2:\n%3")
                                       .arg(n)
                                       .arg(n == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                                            RecordingsByFolder(Folder(), names)));
        // The page before this one let only a loaded track of two or more points through, so both
        // indices refer to real points.
        trackpoint first, last;
        engine_.data.GetTrackpoint(engine_.current.firstIndex, first);
        engine_.data.GetTrackpoint(engine_.current.lastIndex, last);
        // One arg() for all, so that a '%' in the path stays as it is.
        summary_->setText(QStringLiteral("Positions from the last track of %1:\n%2 to %3 (%4 points)")
                              .arg(loadedGpsFile_, QString::fromStdString(first.time.Format("YYYY-MM-DD hh:mm:ss")),
                                   QString::fromStdString(last.time.Format("YYYY-MM-DD hh:mm:ss")),
                                   QString::number(engine_.current.lastIndex - engine_.current.firstIndex + 1)));
    }
    QWizard::initializePage(id);
}

bool IntegrateGPS::validateCurrentPage() {
    if (currentId() == FolderPage) {
        // Folder paths can be typed by hand as well as browsed, so the check is made here and not
        // in the browse handler.
        if (folder_->text().trimmed().isEmpty() || !QFileInfo(Folder()).isDir()) {
            Warn(this, QStringLiteral("Please select a valid folder"));
            return false;
        }
    } else if (currentId() == GpsFilePage) {
        const QString path = gpsFile_->text().trimmed();
        if (path.isEmpty()) {
            Warn(this, QStringLiteral("Please choose a GPS file"));
            return false;
        }
        // Loading is part of the check: a non-zero result keeps the user on this page, with the
        // reader's error text and its separate messages in one box.
        if (engine_.LoadGps(gpsui::PathBytes(path)) != 0) {
            QString text = QString::fromStdString(engine_.data.errorText());
            for (const std::string& m : engine_.data.messages()) text += QLatin1Char('\n') + QString::fromStdString(m);
            Warn(this, text);
            return false;
        }
        // Tested before current is used, as without a track there is nothing for it to describe.
        if (engine_.trackCount == 0) {
            Warn(this, QStringLiteral("No valid tracks available"));
            return false;
        }
        // The difference is one less than the number of points: 7 to 7 is a single point and is
        // refused, 7 to 8 is two and passes.
        if (engine_.current.lastIndex - engine_.current.firstIndex <= 0) {
            Warn(this, QStringLiteral("Chosen track has too few points"));
            return false;
        }
        // Set only after every check has passed, so the name and the track in engine_ belong
        // together on the next page.
        loadedGpsFile_ = path;
    }
    return QWizard::validateCurrentPage();
}

// Returns false only when the engine reports failure for the whole job. Single files that could
// not be read or changed are listed in a warning, and the wizard still goes on to the map.
bool IntegrateGPS::WritePositions() {
    const std::string folder = gpsui::PathBytes(Folder());
    // Must come before the writing: it fills the list of recordings in engine_, from which accept
    // later takes the first name.
    engine_.ReadRecordings(folder);
    auto progress = std::make_unique<DialogFileProgress>(this);
    progress->Create();
    // The hook refers to the local pointer, so the engine may call it only during the
    // WritePositions call below, before progress is reset.
    engine_.hooks.progress = [&progress](const std::string& name) { progress->ShowText(gpsui::PathText(name)); };
    // The engine calls these two hooks while it is writing and goes by the answer. In both texts
    // arg(n) fills each %1, which leaves %2 for the clock time.
    engine_.hooks.markEarly = [this](int n, VRT64 start) {
        return Ask(this, QStringLiteral("Chosen track doesn't include first %1 file/files!\n\nGPS data begins at "
                                        "%2.\n\nWould you like to mark all %1 files with the first available GPS "
                                        "location?")
                             .arg(n)
                             .arg(Clock(start)));
    };
    engine_.hooks.markLate = [this](int n, VRT64 last) {
        return Ask(this, QStringLiteral("The last %1 files were not included in chosen track.\n\nThe last file "
                                        "included was at %2\n\nWould you like to mark all %1 files with the last "
                                        "available GPS location?")
                             .arg(n)
                             .arg(Clock(last)));
    };
    const int r = engine_.WritePositions(folder);
    // Takes the progress window down first, so that it does not stand beside the messages that
    // follow.
    progress.reset();
    if (r != 0) {
        Warn(this, QString::fromStdString(engine_.messageText));
        return false;
    }
    QStringList problems;
    for (const std::string& n : engine_.unreadable) problems << QStringLiteral("not read: ") + gpsui::PathText(n);
    for (const std::string& n : engine_.failed) problems << QStringLiteral("not changed: ") + gpsui::PathText(n);
    if (!problems.isEmpty())
        Warn(this, QStringLiteral("These files kept their old position:\n") + problems.join(QLatin1Char('\n')));
    return true;
}

// Nothing here can fail the wizard: the positions are already written, so a declined question, a
// page that cannot be saved or a missing browser just ends this step.
void IntegrateGPS::WriteMapPage() {
    if (!Ask(this, QStringLiteral("Would you like to load and save a map of this data?\n\nNOTE: An internet connection "
                                  "is required to view the map.\nIf no connection exist you can hit yes to save the "
                                  "map for later viewing.")))
        return;
    GpsMapPage page = engine_.MakeMapPage(gpsui::PathBytes(Folder()));
    // An empty setting keeps the address that the page came with, while the key is taken over even
    // when it is empty.
    if (!theConfiguration.GPSMapScriptAddress.empty()) page.scriptAddress = theConfiguration.GPSMapScriptAddress;
    page.key = theConfiguration.GPSMapKey;
    if (!page.Write(gpsui::PathBytes(Folder()))) {
        Warn(this, QString::fromStdString(page.errorText));
        return;
    }
    if (!gpsui::OpenUrl(QUrl::fromLocalFile(gpsui::PathText(page.path))))
        Warn(this, QStringLiteral("The map page was saved, but no browser could be started to show it.\n"
                                  "Open this file in a browser:\n") +
                       gpsui::PathText(page.path));
}

void IntegrateGPS::accept() {
    // A failed write ends the wizard as rejected, so Run reports it the same way as a cancel by
    // the user.
    if (!WritePositions()) {
        QWizard::reject();
        return;
    }
    WriteMapPage();
    // With recordings, the result is the path of the first one; without, it is the folder alone,
    // which ends with '/'. It has to be set before QWizard::accept, because Run reads it once exec
    // returns.
    result_ = engine_.recordings.empty() ? Folder() : Folder() + gpsui::PathText(engine_.recordings.front().name);
    QWizard::accept();
}

QString IntegrateGPS::Run(QWidget* parent, const QString& seedFolder) {
    IntegrateGPS wizard(parent);
    wizard.SetSeedFolder(seedFolder);
    // The word "CANCEL" cannot be mistaken for a real result, which always contains at least the
    // slash that Folder adds.
    if (wizard.exec() != QDialog::Accepted) return QStringLiteral("CANCEL");
    return wizard.Result();
}

void IntegrateGPS::RegisterCommand() {
    MainWindowTools::Register({{.first = cmd::kGpsIntegrationWizard,
                                .text = "&GPS Integration Wizard",
                                .menu = "&Tools",
                                .flags = CommandItem::kSeparatorBefore},
                               230,
                               [] {
                                   // The wizard starts with an empty folder field. A result such
                                   // as "/data/a/" means there was no recording to show, so
                                   // nothing is opened; "/data/a/x" is opened as a document.
                                   const QString path = Run(nullptr, QString());
                                   if (path == QStringLiteral("CANCEL") || path.endsWith(QLatin1Char('/')) || !theApp)
                                       return;
                                   theApp->OpenWithTemplate(DocumentTemplateIds::kCall, path);
                               }});
}
