#pragma once
// Process-wide values that start-up sets and other parts of QuenfelW read.
// Written on the user-interface thread during start-up only; read anywhere
// afterwards. (theDefaultFolder, theConfigFolder and theConfigName live with
// the settings, core/VRconfiguration.h.)
#include <string>

extern std::string theProgramPath;      // full path of the running program
extern bool theRecordAtLaunch;          // "-R" or "-r"
extern bool theNightFolders;            // "-r"
extern std::string theRecordingFolder;  // from "-R"/"-r", ends in '/' unless empty
extern int theSerialPortArg;            // "-p" number; after start-up the port in effect
extern bool theSummaryOutput;           // "-s"
extern int theSummaryPort;              // "-s<n>"; 0 = summary to a file
extern bool thePassFailFolders;         // "-c"
extern std::string theBuddyFilterPath;  // "-f<path>"

// Version texts (About box, view states).
extern std::string theVersionDescription;
extern std::string theVersionAuthorLine;
extern std::string theVersionLegalLine;
extern std::string theVersionLine;
extern std::string theProductName;
