#pragma once
// The card preparation and repair commands of pontrix's main dialog:
// Initialise CF, Set, Erase, Disk Fixer and File Fixer. Each checks and
// asks on the UI thread, then runs its long work as the dialog's card work
// (on its worker, Stop honoured); the Fixers ask their report question
// between the scan and the writing.
//
// Made by the dialog as its child; UI thread only.
#include <QObject>
#include <QString>
#include <functional>

#include "cardreader/CardScan.h"
#include "cardreader/CardTimes.h"

class CPontrixDlg;

class CardPrepCommands : public QObject {
    Q_OBJECT
public:
    explicit CardPrepCommands(CPontrixDlg* dialog);

    void OnInitialiseCard();
    void OnSetBeginEnd();
    void OnErase();
    void OnDiskFixer();
    void OnFileFixer();
    // Repair > Bad Resynch Times: a corrected copy of the card file.
    void OnBadResynchTimes();

    // The dialog's times packed for the signature sector; shows the warning
    // when the monitoring window crosses midday (begin and end are then 0).
    card::CardTimeFields ValidateBeginEnd();

    // Replace the save-file dialog (gets the proposed path, returns the
    // chosen one or an empty text for Cancel) and the volume list (returns
    // the chosen entry, "Drive <device> - <n> Mb", or empty) in tests.
    void SetSaveChooserForTesting(std::function<QString(const QString&)> chooser);
    void SetVolumeChooserForTesting(std::function<QString()> chooser);

private:
    QString ChooseOutput(const QString& proposed);
    QString ChooseVolume();
    void RememberOutputFolder(const QString& chosen);
    // The card file chosen in the dialog; false, with `noneText` shown, when
    // there is none.
    bool ChosenCardPath(const QString& noneText, std::string& path);
    // The first steps of a repair of the chosen card file: its path and the
    // output path the user chose, proposed as "Batfile2.dat" in the
    // download folder. False when no card file is chosen (the user is told)
    // or the choice is cancelled.
    bool ChooseFileRepairPaths(std::string& input, QString& chosen);
    // The chosen card file and its header; false (the user told why) when
    // none is chosen or it cannot be read.
    bool ReadChosenCard(std::string& path, CardHeader& header);

    CPontrixDlg* dlg_;
    std::function<QString(const QString&)> saveChooser_;
    std::function<QString()> volumeChooser_;
};
