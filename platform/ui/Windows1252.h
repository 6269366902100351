#pragma once
// Conversion between the files' single-byte text (Windows-1252) and Qt
// strings, used only where text meets a window.
#include <QString>
#include <string>
#include <string_view>

namespace platform {

QString FromWindows1252(std::string_view bytes);
// Characters without a Windows-1252 byte become '?'.
std::string ToWindows1252(const QString& text);

}  // namespace platform
