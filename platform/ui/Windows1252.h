#pragma once
// Conversion between the files' single-byte text (Windows-1252) and Qt
// strings, used only where text meets a window.
#include <QString>
#include <string>
#include <string_view>

namespace platform {

QString FromWindows1252(std::string_view bytes);
// A message from the engine: its own texts are Windows-1252, but it may name
// a path, whose bytes are UTF-8. Bytes that form valid UTF-8 (any plain ASCII
// text among them) are read as UTF-8, anything else as Windows-1252.
QString FromMessageBytes(std::string_view bytes);
// Characters without a Windows-1252 byte become '?'.
std::string ToWindows1252(const QString& text);

}  // namespace platform
