#pragma once
// Conversion between the program's single-byte text (Windows-1252) and the
// UTF-8 of XML files, without any windowing library.
#include <string>
#include <string_view>

namespace windows1252 {

// UTF-8 of the text. Control characters other than tab, line feed and
// carriage return have no place in an XML document and are left out.
std::string ToXmlUtf8(std::string_view bytes);
// Single-byte text of UTF-8; characters without a Windows-1252 byte and
// malformed sequences become '?'.
std::string FromUtf8(std::string_view utf8);

}  // namespace windows1252
