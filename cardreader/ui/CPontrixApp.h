#pragma once
// The application of pontrix. Its whole life is one call: find the data
// folder, load the settings, read the command line, run the main dialog,
// save the settings. Closing the dialog ends the program.
#include <functional>
#include <string>
#include <vector>

class CPontrixDlg;
namespace platform {
class QuitRequests;
}

class CPontrixApp {
public:
    struct StartOptions {
        std::vector<std::string> tokens;  // the command line, program path first
        std::string dataHome;             // empty: the user's data home
        // The requests from outside to end the program: the dialog is the
        // window they close, from before it opens.
        platform::QuitRequests* quit = nullptr;
        // Called once the dialog is shown (tests drive and close it).
        std::function<void(CPontrixDlg&)> whileOpen;
    };

    // Runs the program to its end; returns 0 (nothing is left to run).
    int InitInstance(StartOptions options);

    // Data folder (ends in '/'): dataHome + "Quorst/pontrix/".
    const std::string& DataFolder() const { return dataFolder_; }
    std::string SettingsPath() const { return dataFolder_ + "default_pontrix.cfg"; }

private:
    std::string dataFolder_;
};
