#pragma once
// The application of pontrix. Its whole life is one call: find the data
// folder, load the settings, read the command line, run the main dialog,
// save the settings. Closing the dialog ends the program.
#include <functional>
#include <string>
#include <vector>

class CPontrixDlg;

class CPontrixApp {
public:
    struct StartOptions {
        std::vector<std::string> tokens;  // the command line, program path first
        std::string dataHome;             // empty: the user's data home
        // Called once the dialog is shown (the program hands it to the end
        // requests here; tests drive and close it).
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
