#include "app/StartupSwitches.h"

#include <climits>
#include <cstring>

namespace {
bool Begins(const std::string& token, const char* prefix) { return token.compare(0, std::strlen(prefix), prefix) == 0; }
}  // namespace

bool HasMultiSwitch(const std::vector<std::string>& tokens) {
    for (const auto& t : tokens)
        if (t.find("-multi") != std::string::npos) return true;
    return false;
}

int LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    return static_cast<int>(n);
}

void ParseStartupSwitches(const std::vector<std::string>& tokens, StartupSwitches& v, const StartupSwitchHooks& hooks) {
    for (const std::string& token : tokens) {
        if (token.empty()) break;
        const char* logSwitches[] = {"-logging", "-flogging", "-f1logging", "-dlogging"};
        bool done = false;
        for (const char* s : logSwitches) {
            if (Begins(token, s)) {
                if (hooks.logSwitch) hooks.logSwitch(s);
                done = true;
                break;
            }
        }
        if (done || Begins(token, "-tester")) continue;
        const std::string rest = token.size() > 2 ? token.substr(2) : std::string();
        if (Begins(token, "-c")) {
            v.passFailFolders = true;
        } else if (Begins(token, "-d")) {
            if (!rest.empty() && hooks.configName) hooks.configName(rest);
        } else if (Begins(token, "-f")) {
            v.buddyFilterPath = rest;
        } else if (Begins(token, "-p")) {
            if (const int n = LeadingNumber(rest); n != 0) v.serialPortArg = n;
        } else if (Begins(token, "-R") || Begins(token, "-r")) {
            v.recordingFolder = rest;
            if (!rest.empty() && rest.back() != '/') v.recordingFolder += '/';
            v.nightFolders = token[1] == 'r';
            v.recordAtLaunch = true;
        } else if (Begins(token, "-s")) {
            if (rest.empty()) {
                v.summaryOutput = true;
            } else if (const int n = LeadingNumber(rest); n != 0) {
                v.summaryPort = n;
                v.summaryOutput = true;
            }
        }
    }
}

std::string FileToOpenFromTokens(const std::vector<std::string>& tokens) {
    for (size_t i = 1; i < tokens.size(); ++i)
        if (!tokens[i].empty() && tokens[i][0] != '-') return tokens[i];
    return {};
}
