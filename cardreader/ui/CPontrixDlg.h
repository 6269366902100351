#pragma once
// The one window of pontrix: the "CF Storage KORVO Interface" dialog with the
// card file, the card operations, the monitoring times, the serial port and
// the module commands, a message line (1005) for results and errors and a
// status line (1027).
//
// Controls are reached by their template ids (Control(), MenuCommand()).
// An operation's button is enabled only once its operation exists
// (SetOperationAvailable) and while no card work runs.
//
// Card work runs on the dialog's own worker thread (StartCardWork); while it
// runs, the dialog is busy: every operation is disabled, Stop is enabled and
// a second start is refused, so no operation can begin inside another.
// UI thread only, except where a member says otherwise.
#include <QDialog>
#include <QHash>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "cardreader/CardGate.h"
#include "cardreader/PontrixDlgValues.h"
#include "cardreader/SamplingStrategy.h"
#include "core/VyrThread.h"

class QAction;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class QCheckBox;
class DlgAutosaveParams;
class DownloadRecorder;

class CPontrixDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids of the dialog template.
    enum Id : int {
        kQuit = 2,
        kFileText = 1001,
        kChooseInputFile = 1002,
        kDownload = 1004,
        kMessageLine = 1005,
        kErase = 1006,
        kTimeZone = 1009,
        kInitialiseCF = 1011,
        kFileFixer = 1020,
        kDelayPicker = 1017,
        kBeginPicker = 1018,
        kEndPicker = 1019,
        kActivateDelay = 1022,
        kActivateBeginEnd = 1023,
        kSetBeginEnd = 1007,
        kSampling = 1111,
        kCRCs = 1048,
        kManual = 1049,
        kAuto = 1050,
        kPortList = 1028,
        kOpenPort = 1029,
        kClosePort = 1015,
        kGetId = 1003,
        kVersion = 1031,
        kCheckTime = 1030,
        kSetTime = 1000,
        kStatusLine = 1027,
        kStop = 1024,
        kCheckCard = 1025,
        kDiskFixer = 1016,
        kHelp = 1042,
        kBadResynchTimes = 32771,
        kAbout = 16,
    };

    // What a card job sees on the worker thread.
    struct CardWork {
        // Set by Stop (and Quit); the job tests it between sectors.
        const std::atomic<int>& stop;
        // Shows text in the message line (posted; any thread).
        std::function<void(const QString&)> message;
    };
    // Runs on the worker; returns the text the message line shows at the end.
    using CardJob = std::function<QString(const CardWork&)>;

    explicit CPontrixDlg(QWidget* parent = nullptr);
    ~CPontrixDlg() override;

    // The members the settings fill before the dialog runs and read after.
    PontrixDlgValues values;
    // The module's sampling strategy, edited by the Sampling wizard; the
    // settings fill it before the dialog runs and read it after.
    SamplingStrategy sampling;

    // Fills the controls from values (pickers, port list, texts, window
    // position); call once before showing. Returns true.
    bool OnInitDialog();
    // Reads the controls into values, the times as their texts and the
    // window position; call after the modal run.
    void OnDestroy();
    // OnInitDialog, the modal run, OnDestroy.
    int DoModal();

    QWidget* Control(int id) const;
    QAction* MenuCommand(int id) const;
    QString MessageLine() const;
    QString StatusLine() const;

    // Marks the operation behind a button or menu item as built: it is
    // enabled whenever no card work runs.
    void SetOperationAvailable(int id, bool available);

    // Starts card work for the operation (the name says which): refused,
    // returning false, while other card work runs. Clears the stop flag,
    // disables every operation, enables Stop and queues job on the worker.
    // When the job ends its text goes to the message line, the operations
    // come back, and then `ended` (when given) runs on the UI thread.
    bool StartCardWork(const QString& operation, CardJob job, std::function<void()> ended = {});
    bool IsBusy() const { return gate_.IsBusy(); }
    int StopFlag() const { return stop_.load(); }
    int FileSelected() const { return fileSelected_; }

    // The message line, the status line and the card file (text 1001 and
    // values.filePath; the file counts as chosen from now on).
    void SetMessageLine(const QString& text);
    void SetStatusLine(const QString& text);
    void SetCardFile(const QString& path);
    // Reads the controls into values.
    void ReadControls();

    void OnChooseInputFile();
    // "Download": the Download Options dialog, the output folder, then the
    // download of the card file on the worker (questions come back here).
    void OnDownload();
    // "Check card": the card state of the chosen card file in an
    // information box (errors in the message line); read on the worker.
    void OnCheckCard();
    // Quit, Esc and closing the window: stops running card work (the worker
    // is joined when the dialog goes) and ends the modal run.
    void reject() override;
    // Replaces the open-file dialog (tests): gets the proposed path, returns
    // the chosen one or an empty text for Cancel.
    void SetFileChooserForTesting(std::function<QString(const QString&)> chooser);
    // Replaces the output folder chooser (tests): gets the previous output
    // folder, returns the chosen one or an empty text for Cancel.
    void SetFolderChooserForTesting(std::function<QString(const QString&)> chooser);
    // Replaces the modal run of the Download Options dialog (tests): gets
    // the filled dialog, returns true for OK.
    void SetDownloadOptionsForTesting(std::function<bool(DlgAutosaveParams&)> run);

signals:
    // The card work has ended and the operations are back.
    void CardWorkEnded();

private:
    void Build();
    QPushButton* AddButton(int id, const QString& text);
    void UpdateOperationStates();
    void ShowValues();
    void OnActivateBeginEnd();
    void OnActivateDelay();
    void OnStop();
    void OnAbout();
    void FinishCardWork(const QString& text);

    QHash<int, QWidget*> controls_;
    QHash<int, QAction*> commands_;
    QHash<int, bool> available_;
    QMenuBar* menuBar_ = nullptr;
    QLabel* fileText_ = nullptr;
    QLabel* messageLine_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QLineEdit* timeZone_ = nullptr;
    QDateTimeEdit* delayPicker_ = nullptr;
    QDateTimeEdit* beginPicker_ = nullptr;
    QDateTimeEdit* endPicker_ = nullptr;
    QCheckBox* activateDelay_ = nullptr;
    QCheckBox* activateBeginEnd_ = nullptr;
    QListWidget* portList_ = nullptr;
    std::function<QString(const QString&)> fileChooser_;
    std::function<QString(const QString&)> folderChooser_;
    std::function<bool(DlgAutosaveParams&)> runOptions_;

    std::atomic<int> stop_{0};
    int fileSelected_ = 0;
    // Guards the module commands against each other.
    int serialBusy_ = 0;
    CardGate gate_;
    // The download's recording outputs: their interval queue and
    // synchronisation live for the program's run.
    std::unique_ptr<DownloadRecorder> recorder_;
    // Last: stopped (waiting for the running job) before the rest goes.
    VyrThread worker_;
};
