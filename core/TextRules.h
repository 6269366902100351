#pragma once
// Small text rules many files share: printf into a string, prefix tests,
// ASCII upper-casing, a folder's closing slash, blank trimming, the
// clamped whole-number reading of the text list files, reading a text
// file line by line and writing its CR LF line ends. Byte-wise; the programs keep LC_NUMERIC at "C", so
// Printf writes '.' decimal points. Any thread.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace TextRules {

// printf's text, of any length (nothing is cut off).
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a caller's own "..." (args is left for the caller to va_end).
std::string VPrintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// printf's "%.*f" of value (decimals 0 to 17) appended to out, byte for
// byte, without the printf machinery (for lines written by the thousand)
// and with a decimal point whatever the process locale; nothing where the
// text would pass 400 characters.
void AppendFixed(std::string& out, double value, int decimals);

bool StartsWith(std::string_view s, std::string_view prefix);

// 'a'..'z' to 'A'..'Z'; every other byte as it is.
std::string ToUpperAscii(std::string s);

// A folder path with its '/' at the end: appended unless the text is empty
// or has it (PathString::AddTrailingBackslash also honours Windows texts).
std::string WithSlash(std::string folder);

// Space, tab, CR, LF, form feed and vertical tab.
bool IsBlank(char c);
// Without the blanks at either end.
std::string Trim(std::string_view s);

// Reads one line of f into line, without its end: a line ends at LF, and a
// CR just before that LF goes with it; a CR anywhere else is a byte of the
// line. The last line needs no end. At most `keep` bytes of a line are kept
// (the rest is read and dropped). 1 a line, 0 the end of the file
// with nothing read, -1 a read error (line empty). f is read unlocked: one
// thread at a time.
int ReadLine(std::FILE* f, std::string& line, std::size_t keep = std::string::npos);

// text with every LF stored as CR LF, as every text file the programs
// write keeps its line ends; a CR already before an LF gets another.
std::string WithCrLf(std::string_view text);
// The same, appended to out.
void AppendWithCrLf(std::string& out, std::string_view text);

// The leading decimal number (after blanks, with its sign) as strtoll
// reads it, clamped to the int range; 0 when there is none.
int ToIntClamped(const std::string& s);

}  // namespace TextRules
