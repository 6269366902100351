#pragma once
// Reading the one-value files the kernel keeps under /sys and /proc.
#include <string>

namespace platform {

// The file's first line without its line end; empty when the file cannot be
// read. Any thread.
std::string ReadFirstLine(const std::string& path);

// The file's whole text less its last line end, for a value that may hold
// line ends itself (a file name); empty when it cannot be read. Any thread.
std::string ReadWholeValue(const std::string& path);

}  // namespace platform
