#include "app/StartupValues.h"

std::string theProgramPath;
bool theRecordAtLaunch = false;
bool theNightFolders = false;
std::string theRecordingFolder;
int theSerialPortArg = 0;
bool theSummaryOutput = false;
int theSummaryPort = 0;
bool thePassFailFolders = false;
std::string theBuddyFilterPath;

std::string theVersionDescription;
std::string theVersionAuthorLine;
std::string theVersionLegalLine;
std::string theVersionLine;
std::string theProductName;
