#pragma once
// Names that mark one running QuenfelW per program file.
//
// The instance name is "QuenfelW-" + the program's GUID (no braces) + the
// program path in lower case with every backslash turned into '/', cut to
// 259 characters. Two copies in different folders therefore run side by
// side, and paths that differ only in letter case count as one.
//
// The lock file and the local socket cannot carry that text as it is (it
// holds '/' and may be longer than a socket path allows), so they are named
// by a 64-bit FNV-1a hash of it: "QuenfelW-" + GUID + "-" + 16 hex digits.
#include <cstdint>
#include <string>

std::string MakeInstanceMutexName(const std::string& programPath);

// FNV-1a, 64 bits, over the bytes of text.
uint64_t InstanceNameHash(const std::string& text);

// The file-name-safe form of an instance name (62 characters).
std::string InstanceFileName(const std::string& instanceName);
