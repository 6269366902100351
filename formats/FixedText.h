#pragma once
// printf-style "%<width>.<precision>f" that ignores the process locale: the
// result files are read on machines set to any language, and a decimal comma
// would break every reader.
#include <charconv>
#include <string>

inline std::string FormatFixed(double value, int width, int precision) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    std::string text(buf, res.ec == std::errc() ? res.ptr : buf);
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}
