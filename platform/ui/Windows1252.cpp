/*
 * Converts between single-byte text and Qt strings through one table for 0x80..0x9F; outside it a
 * byte and its character share the same number. Encoding searches that same decoding, so every
 * byte survives a round trip.
 */
#include "platform/ui/Windows1252.h"

#include <QStringDecoder>

namespace platform {

namespace {
// 0x80..0x9F; 0 marks the five bytes with no character (kept as U+0080 + n).
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char16_t Decode(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) return kHigh[b - 0x80] ? kHigh[b - 0x80] : char16_t(b);
    return char16_t(b);
}
}  // namespace

QString FromWindows1252(std::string_view bytes) {
    QString s;
    s.reserve(qsizetype(bytes.size()));
    for (char c : bytes) s.append(QChar(Decode(static_cast<unsigned char>(c))));
    return s;
}

QString FromMessageBytes(std::string_view bytes) {
    // Stateless makes a sequence cut off at the end count as an error too. Decoding runs when the
    // result becomes a QString, so hasError is asked only afterwards.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return utf8.hasError() ? FromWindows1252(bytes) : text;
}

std::string ToWindows1252(const QString& text) {
    std::string out;
    out.reserve(size_t(text.size()));
    for (QChar qc : text) {
        const char16_t u = qc.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.push_back(char(u));
            continue;
        }
        char b = '?';
        for (int i = 0; i < 32; ++i)
            if (Decode(static_cast<unsigned char>(0x80 + i)) == u) {
                b = char(0x80 + i);
                break;
            }
        out.push_back(b);
    }
    return out;
}

}  // namespace platform
