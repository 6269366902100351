#pragma once
// Starting QuenfelW inside a test, as its entry point does but with
// everything it keeps -- its lock and socket, the file associations' data
// home, the recent-file list -- below a scratch folder, and ending it before
// the test ends.
//
// Header only: it uses the application's window library, which only the
// tests of the folders above it link.
#include "app/ui/CQuenfelApp.h"

#include <QDir>
#include <QSettings>
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qwtest {

// The options of a start in folder (a path ending in '/'): the program as
// folder + "QuenfelW", then arguments on its command line.
inline CQuenfelApp::StartOptions ProgramOptions(const std::string& folder,
                                                const std::vector<std::string>& arguments = {}) {
    CQuenfelApp::StartOptions o;
    o.programPath = folder + "QuenfelW";
    o.tokens = {o.programPath};
    o.tokens.insert(o.tokens.end(), arguments.begin(), arguments.end());
    o.dataHome = folder + "share/";
    o.instanceFolder = QString::fromStdString(folder + "run");
    QDir().mkpath(o.instanceFolder);
    o.recentFiles = std::make_unique<RecentFileList>(
        std::make_unique<QSettings>(QString::fromStdString(folder + "recent.ini"), QSettings::IniFormat));
    return o;
}

// A start of app that ends as the program's exit does (its settings
// written, its windows closed, the desktop tools it started waited for or
// stopped) when the test calls Exit or, at the latest, when this goes --
// also when a failed assertion leaves the test early. A start that failed
// is ended too, as the entry point does.
class ProgramRun {
public:
    explicit ProgramRun(CQuenfelApp& app) : app_(app) {}
    ~ProgramRun() { Exit(); }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool Start(CQuenfelApp::StartOptions options) {
        started_ = true;
        return app_.InitInstance(std::move(options));
    }
    void Exit() {
        if (started_) app_.ExitInstance();
        started_ = false;
    }

private:
    CQuenfelApp& app_;
    bool started_ = false;
};

}  // namespace qwtest
