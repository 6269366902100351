#pragma once
// The command-line switches of QuenfelW and the values they set.
//
// Tokens are tested in order, the program path included, against a fixed
// list of prefixes; the first prefix a token begins with (case-sensitive)
// decides, so "-flogging" and "-f1logging" never reach "-f", and "-dlogging"
// never reaches "-d". The scan stops at the first empty token. Tokens that
// match nothing (file names, "-multi", "-tester") are left to the caller.
//
// Engine code: no windows. The switches that act on the world (log switches,
// configuration names) go through the hooks so that tests can watch them.
#include <functional>
#include <string>
#include <vector>

struct StartupSwitches {
    bool recordAtLaunch = false;   // "-R" or "-r"
    bool nightFolders = false;     // "-r" (the last of "-R"/"-r" decides)
    std::string recordingFolder;   // with a trailing '/' unless empty
    int serialPortArg = 0;         // non-zero number given with "-p"
    bool summaryOutput = false;    // "-s"
    int summaryPort = 0;           // number given with "-s" (0: to a file)
    bool passFailFolders = false;  // "-c..."
    std::string buddyFilterPath;   // "-f<path>"; a bare "-f" empties it
};

struct StartupSwitchHooks {
    // "-logging", "-flogging", "-f1logging", "-dlogging": called with that
    // exact switch (not the whole token).
    std::function<void(const std::string& logSwitch)> logSwitch;
    // "-d<name>": called with the rest of the token.
    std::function<void(const std::string& configName)> configName;
};

// True when "-multi" occurs anywhere in any token (plain substring search,
// case-sensitive): a second instance is then allowed.
bool HasMultiSwitch(const std::vector<std::string>& tokens);

// Applies every switch of tokens to values, in order.
void ParseStartupSwitches(const std::vector<std::string>& tokens, StartupSwitches& values,
                          const StartupSwitchHooks& hooks = {});

// The decimal number at the start of text as the C library's atoi reads it
// (leading blanks, an optional sign); 0 when there is none. Clamped to int.
int LeadingNumber(const std::string& text);

// The file a start asks to open: the first token after the program path that
// does not begin with '-'; empty when there is none.
std::string FileToOpenFromTokens(const std::vector<std::string>& tokens);
