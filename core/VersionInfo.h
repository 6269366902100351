#pragma once
// The program's description of itself: version text with build letter and
// build date, description, comments line and legal notice. The values are
// compiled in from the build (project version and build date) in place of a
// version resource.
#include <optional>
#include <string>

// The named values a program file carries about itself; a missing value is
// std::nullopt. FileVersion is "a.b.c.d" (a = 0 for a short version b.c,
// d the build letter, 1 = 'a'); ProductVersion is the build date as
// "century.year.month.day".
struct VersionResource {
    std::optional<std::string> productName;
    std::optional<std::string> fileDescription;
    std::optional<std::string> comments;
    std::optional<std::string> companyName;
    std::optional<std::string> legalCopyright;
    std::optional<std::string> fileVersion;
    std::optional<std::string> productVersion;
};

// Splits text at any of ".,\t:;" into four integers read like atoi. True, with
// the outputs written, only when three separators were found; otherwise the
// outputs are left untouched.
bool ParseVersionNumbers(const std::string& text, int& a, int& b, int& c, int& d);

// Fills the five texts from a resource; a null resource means the program
// has none ("Version unknown", empty texts, product name left as it was).
void BuildVersionInfo(const VersionResource* resource, std::string& description, std::string& commentsLine,
                      std::string& legalNotice, std::string& versionText, std::string& productName);

// The resource compiled into this build: the file version from the project
// version (missing parts count as 0), the build date, and the running
// program's file name as product name.
VersionResource CompiledVersionResource();

// BuildVersionInfo of CompiledVersionResource(). Any thread.
void GetVersionInfo(std::string& description, std::string& commentsLine, std::string& legalNotice,
                    std::string& versionText, std::string& productName);
