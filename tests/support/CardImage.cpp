/*
 * Lays out 512-byte card sectors in memory and writes them to a file. The static makers fill in a
 * sector's fixed fields; the chained writers then put fields at the cursor pos and move it on,
 * down to single bytes in Put and Text. A caller keeps pos plus the field within 512. SealCrc goes
 * last, since a byte changed after it no longer matches the sum.
 */
#include "tests/support/CardImage.h"

#include <cstdio>
#include <cstring>

#include "core/VRTkorvo.h"
#include "core/VRcalc.h"

namespace qwtest {

// The header takes bytes 0-5 and a clock record nine more, 6-14, which is why the setting of type
// 0xF1 sits at 15. pos ends at 19 for that type, else at 15 with a clock and 6 without.
CardSector CardSector::Data(std::uint32_t number, std::uint8_t type, bool clock) {
    CardSector s;
    s.b.fill(0xFF);
    s.Put({0xF0}).U32(number).Put({type});
    // The stamp is the sector number in seconds, so sector 3 reads 3 s after the epoch. Widening
    // before the product keeps numbers from 4295 on from wrapping at 32 bits.
    if (clock) s.Record(0xF6, std::int64_t{number} * 1'000'000);
    if (type == 0xF1) s.At(15).Put({0xFA, 0x10, 0x01, 0xFF});
    return s;
}

CardSector CardSector::Signature(std::uint32_t count, std::array<std::uint8_t, 4> delay,
                                 std::array<std::uint8_t, 4> begin, std::array<std::uint8_t, 4> end) {
    CardSector s;
    // The text is exactly 32 characters. That alone puts count at 32, the three fields at 36, 40
    // and 44 and the 1 at 48; another length would shift them all.
    s.Text("Dravelin        zero-cross cards").U32(count);
    for (auto f : {delay, begin, end})
        for (std::uint8_t v : f) s.b[static_cast<std::size_t>(s.pos++)] = v;
    s.Put({1}).At(52).U32(count);
    s.pos = 0;
    return s;
}

CardSector CardSector::Table(std::uint32_t number) {
    CardSector s;
    // Bytes 7-13, the stamp's place after code 0xF6, stay blank; pos ends at 18.
    s.Put({0xF0}).U32(number).Put({0xFF, 0xF6}).At(14).Put({0xFF, 0xFA, 0x0A, 0xFF});
    return s;
}

CardSector& CardSector::Put(std::initializer_list<int> bytes) {
    for (int v : bytes) b[static_cast<std::size_t>(pos++)] = static_cast<std::uint8_t>(v);
    return *this;
}

CardSector& CardSector::Text(const std::string& text) {
    for (char c : text) b[static_cast<std::size_t>(pos++)] = static_cast<std::uint8_t>(c);
    return *this;
}

CardSector& CardSector::U16(unsigned v) { return Put({static_cast<int>(v & 0xFF), static_cast<int>(v >> 8 & 0xFF)}); }

CardSector& CardSector::U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }

CardSector& CardSector::Stamp(std::int64_t us, bool closed) {
    const VRTkorvo k(VRTkorvo::Epoch + us);
    Put({k.ticks, k.tenths, k.second, k.minute, k.hour, k.day, k.block});
    if (closed) Put({0xFF});
    return *this;
}

// The first byte holds a length mark and the top bits, the others seven bits each, highest first.
// 4000 in two bytes gives 0x80 | 31 = 0x9F, then 0x20. us must fit, or its top bits run into the
// mark: below 4096 for two bytes, 524288 for three, 67108864 for four.
CardSector& CardSector::Interval(std::uint32_t us, int bytes) {
    static const int kHead[] = {0, 0, 0x80, 0xA0, 0xC0, 0xE0};
    const int shift = 7 * (bytes - 1);
    Put({kHead[bytes] | static_cast<int>(std::uint64_t{us} >> shift)});
    for (int i = bytes - 2; i >= 0; --i) Put({static_cast<int>(us >> (7 * i) & 0x7F)});
    return *this;
}

CardSector& CardSector::Id(std::uint64_t words, const std::string& text) {
    std::string t = text;
    // Longer text is cut to eight as well, so the record is always 18 bytes.
    t.resize(8, ' ');
    return Put({0xFE})
        .U32(static_cast<std::uint32_t>(words))
        .U32(static_cast<std::uint32_t>(words >> 32))
        .Text(t)
        .Put({0xFF});
}

CardSector& CardSector::TempHumidity(int channel, int temperature, unsigned humidity) {
    // The mask keeps a negative temperature as 16-bit two's complement: -5 is stored as FB FF.
    return Put({0xFA, 0x12, channel}).U16(static_cast<unsigned>(temperature) & 0xFFFF).U16(humidity).Put({0xFF});
}

CardSector& CardSector::Voltage(int channel, std::int32_t millivolts) {
    return Put({0xFA, 0x14, channel}).U32(static_cast<std::uint32_t>(millivolts)).Put({0xFF});
}

CardSector CardSector::GpsV1(std::uint32_t number, std::int64_t blockUs, std::int64_t clockUs, const std::string& datum,
                             const std::string& date, const std::string& position) {
    CardSector s = Data(number, 0xFF, false);
    s.At(6).Record(0xF8, blockUs);
    std::string text = position;
    text.resize(40, ' ');
    std::string name = datum;
    name.resize(10, ' ');
    s.At(15);
    // A group is 10 + 6 + 40 + 40 = 96 bytes, so two from 15 end right at 207. A date under six
    // digits would shift what follows it.
    for (int g = 0; g < 2; ++g) s.Text(name).Text(date.substr(0, 6)).Text(text).Text(text);
    s.At(207).Record(0xF6, clockUs);
    return s;
}

CardSector& CardSector::SealCrc() {
    const std::uint16_t crc = VRcalc().Crc16Ccitt(b.data(), 510);
    b[510] = static_cast<std::uint8_t>(crc & 0xFF);
    b[511] = static_cast<std::uint8_t>(crc >> 8);
    return *this;
}

void WriteCardImage(const std::string& path, const std::vector<CardSector>& sectors) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // No error is reported here; WriteCard finds out by comparing the file's size with 512 bytes a
    // sector.
    if (!f) return;
    for (const CardSector& s : sectors) std::fwrite(s.b.data(), 1, s.b.size(), f);
    std::fclose(f);
}

}  // namespace qwtest
