#include "formats/ZcFileHeader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

void ZcFileHeader::WriteTextField(std::uint8_t* field, int width, const char* text) {
    bool ended = text == nullptr;
    for (int i = 0; i < width; ++i) {
        if (!ended && text[i] == '\0') ended = true;
        field[i] = ended ? ' ' : static_cast<std::uint8_t>(text[i]);
    }
}

int ZcFileHeader::Validate(const std::uint8_t* b, std::size_t size) {
    if (size < static_cast<std::size_t>(kOldHeaderLength)) return 1;
    const int type = b[kOffType];
    if (!IsFileType(type)) return 2;
    if (ReadWord(b) != kDataInfoTable) return 3;
    const int dataOffset = ReadWord(b + kOffDataOffset);
    if (!IsDataOffset(type, dataOffset)) return 4;
    if (!IsDivRatio(b[kOffDivrat])) return 5;
    if (type == kCurrentType && size < static_cast<std::size_t>(dataOffset)) return 6;
    if (type == kCurrentType && !IsRes(ReadWord(b + kOffRes))) return 7;
    return 0;
}

std::string ZcFileHeader::ValidationMessage(int step, const std::uint8_t* b, std::size_t size) {
    char text[160];
    switch (step) {
    case 0: return {};
    case 1: std::snprintf(text, sizeof text, "File too short (%zu bytes)\n", size); break;
    case 2: std::snprintf(text, sizeof text, "Invalid file type = %u\n", b[kOffType]); break;
    case 3: std::snprintf(text, sizeof text, "Invalid Data Info Table offset = %x\n", ReadWord(b)); break;
    case 4:
        std::snprintf(text, sizeof text, "Invalid Data offset = %x for filetype %u\n", ReadWord(b + kOffDataOffset),
                      b[kOffType]);
        break;
    case 5: std::snprintf(text, sizeof text, "Invalid Divratio = %d\n", b[kOffDivrat]); break;
    case 6:
        std::snprintf(text, sizeof text, "Header < %u bytes ( %u bytes)\n", ReadWord(b + kOffDataOffset),
                      static_cast<unsigned>(size));
        break;
    default:
        std::snprintf(text, sizeof text, "Invalid RES = %u (accepted %d to %d)\n", ReadWord(b + kOffRes), kMinRes,
                      kMaxRes);
        break;
    }
    return text;
}

VRT64 ZcFileHeader::ReadDateBlock(const std::uint8_t* h) {
    const int year = ReadWord(h + kOffYear);
    const int month = h[kOffMonth], day = h[kOffDay], hour = h[kOffHour], minute = h[kOffMinute],
              second = h[kOffSecond];
    const int hundredths = h[kOffHundredths];
    const int micro = ReadWord(h + kOffMicroseconds);
    if (year <= 1984 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
        hundredths > 99 || micro > 9999)
        return VRT64();
    VRT64 t(year, month, day, hour, minute, second, hundredths * 10000 + micro);
    return t == VRT64(VRT64::Invalid) ? VRT64() : t;
}

bool ZcFileHeader::WriteDateBlock(std::uint8_t* h, const VRT64& time) {
    if (time == VRT64(VRT64::Invalid)) return false;
    int y, mo, d, hh, mi, s, us;
    if (!time.GetFields(y, mo, d, hh, mi, s, us) || y < 0 || y > 65535) return false;
    WriteWord(h + kOffYear, y);
    h[kOffMonth] = static_cast<std::uint8_t>(mo);
    h[kOffDay] = static_cast<std::uint8_t>(d);
    h[kOffHour] = static_cast<std::uint8_t>(hh);
    h[kOffMinute] = static_cast<std::uint8_t>(mi);
    h[kOffSecond] = static_cast<std::uint8_t>(s);
    h[kOffHundredths] = static_cast<std::uint8_t>(us / 10000);
    WriteWord(h + kOffMicroseconds, us % 10000);
    return true;
}

void ZcFileHeader::WriteElevation(std::uint8_t* field, bool known, int metres) {
    if (!known || metres < kMinElevation || metres > kMaxElevation) {
        std::memset(field, ' ', kElevationWidth);
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%4d", metres);
    std::memcpy(field, text, kElevationWidth);
}

bool ZcFileHeader::IsElevationUnknown(const std::uint8_t* field) {
    for (int i = 0; i < kElevationWidth; ++i)
        if (field[i] != ' ') return false;
    return true;
}

bool ZcFileHeader::GrowPointArrays(std::vector<std::int32_t>& times, std::vector<std::uint8_t>& statuses,
                                   std::size_t points) {
    if (times.size() >= points && statuses.size() >= points) return true;
    std::size_t capacity = 16384;
    while (capacity < points) capacity *= 2;
    try {
        times.resize(capacity, 0);
        statuses.resize(capacity, ZcStatusNormal);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

namespace {

// Decoded points into growable arrays; stops only when they cannot grow.
struct ArraySink {
    std::vector<std::int32_t>& times;
    std::vector<std::uint8_t>& statuses;
    std::size_t count = 0;

    // Grows once to the most points the data can give (and a run past
    // them), so that decoding never copies the arrays on the way.
    bool Reserve(std::size_t n, std::int32_t*& t, std::uint8_t*& s, std::size_t& statusRoom) {
        if (!ZcFileHeader::GrowPointArrays(times, statuses, count + n + ZcFileHeader::kMaxRun)) return false;
        t = times.data() + count;
        s = statuses.data() + count;
        statusRoom = statuses.size() - count;
        return true;
    }
    void Commit(std::size_t n) { count += n; }
    bool Add(std::uint32_t t) {
        if (count >= times.size() && !ZcFileHeader::GrowPointArrays(times, statuses, count + 1)) return false;
        times[count++] = static_cast<std::int32_t>(t);
        return true;
    }
    bool Mark(std::size_t n, std::uint8_t status) {
        if (n == 0) return true;
        if (count + n > statuses.size() && !ZcFileHeader::GrowPointArrays(times, statuses, count + n)) return false;
        std::memset(statuses.data() + count, status, n);
        return true;
    }
};

}  // namespace

bool ZcFileHeader::Decode(int type, const std::uint8_t* data, std::size_t length, int res,
                          std::vector<std::int32_t>& times, std::vector<std::uint8_t>& statuses, int& count) {
    ArraySink sink{times, statuses};
    const bool done = DecodeInto(type, data, length, res, sink);
    count = static_cast<int>(sink.count);
    if (!done) count = 0;
    return done;
}

std::string ZcFileHeader::UncodableMessage(std::int64_t d, int point) {
    char text[160];
    if (point < 0)
        std::snprintf(text, sizeof text, "Interval of %lld microseconds cannot be coded\n", static_cast<long long>(d));
    else
        std::snprintf(text, sizeof text, "Interval of %lld microseconds at point %d cannot be coded\n",
                      static_cast<long long>(d), point);
    return text;
}

bool ZcFileHeader::Encode(const std::int32_t* times, const std::uint8_t* statuses, int count,
                          std::vector<std::uint8_t>& out, std::string& error) {
    const std::size_t start = out.size();
    out.reserve(start + static_cast<std::size_t>(count > 0 ? count : 0) + 16);
    Encoder encoder(RunRule::kByClass);
    PointCodes codes;
    for (int i = 1; i < count; ++i) {
        const std::int64_t d = static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i])) -
                               static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i - 1]));
        if (!encoder.Next(
                d, [&](int k) { return statuses[i + k]; }, count - i, codes)) {
            error = UncodableMessage(d, i);
            out.resize(start);
            return false;
        }
        out.insert(out.end(), codes.bytes, codes.bytes + codes.size);
    }
    return true;
}

namespace {

constexpr std::uint64_t kMostTime = std::numeric_limits<std::uint32_t>::max();

// A 7-bit change code as a signed change: 0..63 up, 64..127 down by 128 - b.
inline std::int64_t ChangeOf(std::int64_t b) { return (b ^ ZcFileHeader::kChangeSign) - ZcFileHeader::kChangeSign; }

// Where decoding into arrays stands.
struct ArrayDecoding {
    int type;
    const std::uint8_t* data;
    std::size_t length;
    std::int32_t* times;
    std::uint8_t* statuses;
    std::size_t statusRoom;
    double factor = 1.0;  // RES scaling, when kScaled
    std::size_t pos = 0;
    std::int64_t p = 0;   // the raw value (changes apply to it unscaled)
    std::uint64_t t = 0;  // running time
    std::size_t n = 0;    // points decoded

    template <bool kScaled>
    std::int64_t Interval(std::int64_t raw) const {
        if constexpr (kScaled) return static_cast<std::int64_t>(std::floor(static_cast<double>(raw) * factor + 0.5));
        return raw;
    }
    // Adds a point `interval` after the last; false (nothing added) when it
    // would pass 32 bits.
    bool Add(std::int64_t interval) {
        if (t + static_cast<std::uint64_t>(interval) > kMostTime) return false;
        t += static_cast<std::uint64_t>(interval);
        times[n++] = static_cast<std::int32_t>(static_cast<std::uint32_t>(t));
        return true;
    }
    // Change codes one at a time from pos, at most `most` of them; stops
    // before a longer code. False when a point would pass 32 bits.
    template <bool kScaled>
    bool Changes(std::size_t most) {
        const std::size_t end = pos + most < length ? pos + most : length;
        for (; pos < end && data[pos] < ZcFileHeader::kFirstLongCode; ++pos) {
            const std::int64_t next = p + ChangeOf(data[pos]);
            const std::int64_t interval = Interval<kScaled>(next);
            if (interval > 0 && !Add(interval)) return false;
            p = next;
        }
        return true;
    }
    // Eight unscaled change codes at a time without branches: every change
    // writes its point and only a change to above 0 counts it. The 32-bit
    // limit is checked once per eight; a group that passes it is left to
    // Changes. Stops before a group holding a longer code.
    void ChangeGroups() {
        constexpr std::uint64_t kLongCodeBits = 0x8080808080808080ull;
        while (pos + 8 <= length) {
            std::uint64_t w;
            std::memcpy(&w, data + pos, 8);
            if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);  // byte k at bits 8k
            if (w & kLongCodeBits) return;
            std::int64_t q = p;
            std::uint64_t u = t;
            std::size_t k = n;
            for (int b = 0; b < 8; ++b) {
                q += ChangeOf(static_cast<std::int64_t>((w >> (8 * b)) & ZcFileHeader::kChangeMask));
                const bool adds = q > 0;
                u += adds ? static_cast<std::uint64_t>(q) : 0;
                times[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
                k += adds;
            }
            if (u > kMostTime) return;
            p = q;
            t = u;
            n = k;
            pos += 8;
        }
    }
    // The code at pos, which is not a change code: an absolute value or a
    // status run. False when decoding ends there (a change code whose point
    // would pass 32 bits, a code cut off by the end, a point past 32 bits).
    template <bool kScaled>
    bool LongCode() {
        const std::uint8_t b = data[pos];
        if (b < ZcFileHeader::kFirstLongCode) return false;
        if (b < ZcFileHeader::kRunCode) {
            const std::size_t following = 1 + ((b >> 5) & 3);
            if (pos + following >= length) return false;
            std::int64_t raw = b & ZcFileHeader::kAbsoluteValueMask;
            for (std::size_t k = 1; k <= following; ++k) raw = raw * 256 + data[pos + k];
            p = raw;
            pos += following + 1;
            return Add(Interval<kScaled>(raw));
        }
        std::size_t run;
        std::uint8_t status;
        if (type == ZcFileHeader::kOneByteRunType) {
            run = static_cast<std::size_t>(b - ZcFileHeader::kRunCode);
            status = ZcStatusCleared;
            pos += 1;
        } else {
            if (pos + 1 >= length) return false;
            run = data[pos + 1];
            status = static_cast<std::uint8_t>(b & ZcFileHeader::kRunStatusMask);
            pos += 2;
        }
        // The run covers the next points to come, as far as there is room.
        if (n < statusRoom) std::memset(statuses + n, status, std::min(run, statusRoom - n));
        return true;
    }
};

template <bool kScaled>
void DecodeArraysPlain(ArrayDecoding& d) {
    while (d.pos < d.length) {
        if constexpr (!kScaled) d.ChangeGroups();
        if (!d.template Changes<kScaled>(d.length) || d.pos >= d.length || !d.template LongCode<kScaled>()) return;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)

// Prefix sums over the 16 signed 16-bit lanes: within each four lanes by
// shifts of the 64-bit lanes (two byte shuffles fewer), then the total of
// lanes 0..3 onto lanes 4..7 of each half.
__attribute__((target("avx2"))) inline __m256i PrefixSum16(__m256i x) {
    x = _mm256_add_epi16(x, _mm256_slli_epi64(x, 16));
    x = _mm256_add_epi16(x, _mm256_slli_epi64(x, 32));
    const __m256i lane3 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 6, 7, 6, 7, 6, 7, 6, 7,  //
                                           -1, -1, -1, -1, -1, -1, -1, -1, 6, 7, 6, 7, 6, 7, 6, 7);
    x = _mm256_add_epi16(x, _mm256_shuffle_epi8(x, lane3));
    // The low half's total (its lane 7) goes onto every lane of the high half.
    const __m256i lowTotal = _mm256_shuffle_epi8(_mm256_permute2x128_si256(x, x, 0x08), _mm256_set1_epi16(0x0F0E));
    return _mm256_add_epi16(x, lowTotal);
}

// Bytes 32 - m .. 63 - m: m bytes of all ones, then zeros.
constexpr std::int8_t kFirstBytes[64] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The constants of the AVX2 groups, made once per call and held in
// registers: the compiler would otherwise make most of them again in every
// group, a tenth of a group's instructions.
struct GroupKitAvx2 {
    __m256i sign;          // kChangeSign in every byte
    __m256i within;        // 1023 in 16-bit lanes
    __m256i steps;         // 1..8 in 32-bit lanes
    __m256i ones, twoOne;  // bytes 1, 1 and 2, 1: a pair's sum and its share of E
};

__attribute__((target("avx2"))) inline GroupKitAvx2 MakeGroupKitAvx2() {
    GroupKitAvx2 kit{_mm256_set1_epi8(ZcFileHeader::kChangeSign), _mm256_set1_epi16(1023),
                     _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8), _mm256_set1_epi8(1), _mm256_set1_epi16(0x0102)};
    __asm__("" : "+x"(kit.sign), "+x"(kit.within), "+x"(kit.steps), "+x"(kit.ones), "+x"(kit.twoOne));
    return kit;
}

// A value in every 32-bit lane, broadcast straight from memory: a load,
// where the compiler's move from a general register and broadcast take two
// steps of the vector unit, which the group's shuffles keep busy (a tenth
// of the AVX2 group's time with the two other trips through memory below).
// Written as assembly: the compiler turns a plain store and load back into
// those moves.
__attribute__((target("avx2"))) inline __m256i BroadcastFromMemory(std::uint32_t value) {
    __m256i v;
    __asm__("vpbroadcastd %1, %0" : "=x"(v) : "m"(value));
    return v;
}

// The last 32-bit lane, through memory (a store and a load) in place of
// the extraction's two vector steps.
__attribute__((target("avx2"))) inline std::uint32_t LastLane(__m256i x) {
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), x);
    std::uint32_t last;
    __asm__("movl %1, %0" : "=r"(last) : "m"(lanes[7]));
    return last;
}

// The high half's eight 16-bit lanes sign-extended to 32 bits, through
// memory (a store and a widening load) in place of the extraction's step.
__attribute__((target("avx2"))) inline __m256i HighHalfWidened(__m256i x) {
    alignas(32) std::int16_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), x);
    __m256i wide;
    __asm__("vpmovsxwd %1, %0" : "=x"(wide) : "m"(*reinterpret_cast<const __m128i*>(lanes + 8)));
    return wide;
}

// The m change codes (1..32) that open `bytes`, in one step, in the form of
// ChangeGroup32 below (AVX-512): with d the changes (those past m count as
// 0), D and E their first and second prefix sums and P, T the raw value and
// time before them, code k leaves the raw value P + D[k]; when all of them
// are above 0 every code adds a point, at T + (k + 1) P + E[k]. D fits 16
// bits (|D| <= 2048), and E does while every |D[k]| <= 1023 (|E| <= 32 x
// 1023). The sums go by pairs of codes, so that each is the prefix sum of one
// register of sixteen 16-bit lanes (a code to a lane took two registers, and
// the bytes' widening): a multiply-add of the bytes gives the pairs' sums
// d[2i] + d[2i + 1], whose prefix sum is D[2i + 1], and 2 d[2i] + d[2i + 1];
// the prefix sum of the latter with 2 D[2i + 1] added to each lane first is
// E[2i + 1] + 2 D[2i + 1]. The even codes' sums are one step back: D[2i] =
// D[2i + 1] - d[2i + 1] and E[2i] = E[2i + 1] - D[2i + 1]. Sums wrap modulo
// 2^16 on the way and come out exact where the true ones fit. Stores the
// points at `at` (all 32; those past m are overwritten by what follows,
// within the room for a point per byte; modulo 2^32, exact as the last and
// largest is below 2^32) and moves the time and raw value on. False (nothing
// changed) when the group must be done one code at a time: some P + D[k] not
// above 0 (past m, D[k] = D[m - 1]), some |D[k]| above 1023, or the last
// point past 32 bits.
__attribute__((target("avx2"))) inline bool ChangeGroup32Avx2(__m256i bytes, unsigned m, const GroupKitAvx2& kit,
                                                              std::int32_t* at, std::uint64_t& t, std::int64_t& p) {
    __m256i d8 = _mm256_sub_epi8(_mm256_xor_si256(bytes, kit.sign), kit.sign);
    if (m < 32) d8 = _mm256_and_si256(d8, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstBytes + 32 - m)));
    // The pairs' multiply-adds stay far from saturating (at most 3 x 64).
    const __m256i Dodd = PrefixSum16(_mm256_maddubs_epi16(kit.ones, d8));
    const __m256i twiceD = _mm256_add_epi16(Dodd, Dodd);
    const __m256i Eodd =
        _mm256_sub_epi16(PrefixSum16(_mm256_add_epi16(twiceD, _mm256_maddubs_epi16(kit.twoOne, d8))), twiceD);
    const __m256i Deven = _mm256_sub_epi16(Dodd, _mm256_srai_epi16(d8, 8));  // d[2i + 1] from the pair's high byte
    const __m256i Eeven = _mm256_sub_epi16(Eodd, Dodd);
    // Some D[k] <= -P or below -1023, i.e. below max(1 - P, -1023) (a
    // 16-bit number with P clamped: |D| <= 2048), or some D[k] above 1023:
    // the two bounds against the least and the largest of each pair's two.
    const auto floor16 = static_cast<std::uint16_t>(1 - std::clamp<std::int64_t>(p, -4096, 1024));
    const __m256i floor = BroadcastFromMemory(floor16 * 0x10001u);
    const __m256i bad = _mm256_or_si256(_mm256_cmpgt_epi16(floor, _mm256_min_epi16(Dodd, Deven)),
                                        _mm256_cmpgt_epi16(_mm256_max_epi16(Dodd, Deven), kit.within));
    // D[31] and E[31] side by side in the last 32 bits.
    const std::uint32_t last = LastLane(_mm256_unpackhi_epi16(Dodd, Eodd));
    const std::int64_t dLast = static_cast<std::int16_t>(last & 0xFFFF);
    const std::int64_t eLast = static_cast<std::int16_t>(last >> 16) - static_cast<std::int64_t>(32 - m) * dLast;
    const std::int64_t tLast = static_cast<std::int64_t>(t) + static_cast<std::int64_t>(m) * p + eLast;
    if (!_mm256_testz_si256(bad, bad) || tLast > static_cast<std::int64_t>(kMostTime)) return false;
    // E in the order of the codes: 0..7 and 16..23, then 8..15 and 24..31.
    const __m256i Elo = _mm256_unpacklo_epi16(Eeven, Eodd), Ehi = _mm256_unpackhi_epi16(Eeven, Eodd);
    // Points 1..8, then each eight more eight steps on.
    const __m256i step = BroadcastFromMemory(static_cast<std::uint32_t>(p));
    const __m256i eight = _mm256_slli_epi32(step, 3);
    const __m256i q0 =
        _mm256_add_epi32(BroadcastFromMemory(static_cast<std::uint32_t>(t)), _mm256_mullo_epi32(kit.steps, step));
    const __m256i q1 = _mm256_add_epi32(q0, eight), q2 = _mm256_add_epi32(q1, eight), q3 = _mm256_add_epi32(q2, eight);
    auto* to = reinterpret_cast<__m256i*>(at);
    _mm256_storeu_si256(to, _mm256_add_epi32(q0, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(Elo))));
    _mm256_storeu_si256(to + 1, _mm256_add_epi32(q1, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(Ehi))));
    _mm256_storeu_si256(to + 2, _mm256_add_epi32(q2, HighHalfWidened(Elo)));
    _mm256_storeu_si256(to + 3, _mm256_add_epi32(q3, HighHalfWidened(Ehi)));
    t = static_cast<std::uint64_t>(tLast);
    p += dLast;
    return true;
}

// A status run that stands among change codes: where the group that opens
// at `pos` reaches the run (its first longer code at m) and the codes after
// the run go on, the codes before and after it make one group (the run's
// bytes taken out of the window, the codes from m on read `runBytes`
// further on), and the run is marked at the place of the point after the
// codes before it, as decoding one code at a time marks it. Without this a
// run would cut its group in two, and groups are the decoder's cost.
struct JoinedRun {
    std::size_t runBytes = 0;  // 0: no run at m, or no room to read past it
    std::size_t k = 0;         // entries to mark
    std::uint8_t status = 0;
};

inline JoinedRun RunAt(const std::uint8_t* data, std::size_t pos, unsigned m, std::size_t length, bool oneByteRuns) {
    const std::uint8_t b = data[pos + m];
    const std::size_t runBytes = oneByteRuns ? 1 : 2;
    if (b < ZcFileHeader::kRunCode || pos + runBytes + 32 > length) return {};
    return {runBytes, oneByteRuns ? std::size_t{b} - ZcFileHeader::kRunCode : data[pos + m + 1],
            static_cast<std::uint8_t>(oneByteRuns ? std::uint8_t{ZcStatusCleared} : b & ZcFileHeader::kRunStatusMask)};
}

// The run's k entries from point `at` on, as far as there is room.
inline void MarkRun(std::uint8_t* statuses, std::size_t statusRoom, std::size_t at, const JoinedRun& run) {
    if (at < statusRoom) std::memset(statuses + at, run.status, std::min(run.k, statusRoom - at));
}

// The longer code at pos, read as four bytes (at least four are left). Its
// kind stays a branch: codes of one kind follow each other and a predicted
// branch lets the next group's place go ahead without waiting for this
// code's byte. Every code stores a point at n (only an absolute value counts
// it); a status run leaves n where it is and returns the number of entries
// to mark from there with `status` (as far as there is room; 0 for an
// absolute value). -1 (nothing changed) when an absolute value's point would
// pass 32 bits.
inline std::ptrdiff_t TakeLongCode(const std::uint8_t* data, std::size_t& pos, std::size_t& n, std::uint64_t& t,
                                   std::int64_t& p, std::int32_t* times, std::size_t statusRoom, bool oneByteRuns,
                                   std::uint8_t& status) {
    std::uint32_t w;
    std::memcpy(&w, data + pos, 4);
    w = __builtin_bswap32(w);  // the code byte on top
    const std::uint32_t b = w >> 24;
    const bool run = b >= ZcFileHeader::kRunCode;
    const std::uint32_t more = run ? 0 : (b >> 5) & 3;  // bytes after the first two
    const std::uint32_t raw = (w >> (16 - 8 * more)) & ((1u << (8 * more + 13)) - 1);
    const std::uint64_t next = t + raw;
    if (!run && next > kMostTime) return -1;
    times[n] = static_cast<std::int32_t>(static_cast<std::uint32_t>(next));
    const std::size_t runLength = oneByteRuns ? b - ZcFileHeader::kRunCode : (w >> 16) & 0xFF;
    status = static_cast<std::uint8_t>(oneByteRuns ? std::uint32_t{ZcStatusCleared} : b & ZcFileHeader::kRunStatusMask);
    const std::size_t room = n < statusRoom ? statusRoom - n : 0;
    n += run ? 0 : 1;
    t = run ? t : next;
    p = run ? p : static_cast<std::int64_t>(raw);
    pos += run ? (oneByteRuns ? 1 : 2) : more + 2;
    return run ? static_cast<std::ptrdiff_t>(std::min(runLength, room)) : 0;
}

__attribute__((target("avx2"))) void DecodeArraysAvx2(ArrayDecoding& d) {
    // The state in locals: the vector stores may alias anything, which would
    // make the compiler reload a state kept in d after every store. d is
    // brought up to date around the one-code helpers.
    const std::uint8_t* const data = d.data;
    std::int32_t* const times = d.times;
    const std::size_t length = d.length;
    const bool oneByteRuns = d.type == ZcFileHeader::kOneByteRunType;
    std::size_t pos = d.pos, n = d.n;
    std::int64_t p = d.p;
    std::uint64_t t = d.t;
    auto toState = [&] {
        d.pos = pos;
        d.n = n;
        d.p = p;
        d.t = t;
    };
    auto fromState = [&] {
        pos = d.pos;
        n = d.n;
        p = d.p;
        t = d.t;
    };
    const GroupKitAvx2 kit = MakeGroupKitAvx2();
    // Unscaled codes, 32 bytes at a time: the m change codes that open a
    // group (all 32 when it holds no longer code) in one step, then the
    // longer code one at a time. What is left at the end is decoded one
    // code at a time.
    while (pos + 32 <= length) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos));
        const auto longCodes = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
        if (longCodes == 0) {
            // 32 change codes, the common group, on a branch the processor
            // predicts, so that the next group's place does not wait for
            // this one's bytes.
            if (ChangeGroup32Avx2(bytes, 32, kit, times + n, t, p)) {
                n += 32;
                pos += 32;
                continue;
            }
            toState();
            if (!d.Changes<false>(32)) return;
            fromState();
            continue;
        }
        const auto m = static_cast<unsigned>(__builtin_ctz(longCodes));  // change codes first
        if (const JoinedRun run = RunAt(data, pos, m, length, oneByteRuns); run.runBytes > 0) {
            const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos + run.runBytes));
            const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstBytes + 32 - m));
            const __m256i joined = _mm256_blendv_epi8(after, bytes, before);
            const auto c =
                static_cast<unsigned>(std::countr_zero(static_cast<std::uint32_t>(_mm256_movemask_epi8(joined))));
            if (c == 0 || ChangeGroup32Avx2(joined, c, kit, times + n, t, p)) {
                MarkRun(d.statuses, d.statusRoom, n + m, run);
                n += c;
                pos += c + run.runBytes;
                continue;
            }
        }
        if (m > 0) {
            if (ChangeGroup32Avx2(bytes, m, kit, times + n, t, p)) {
                n += m;
                pos += m;
            } else {
                toState();
                if (!d.Changes<false>(m)) return;
                fromState();
            }
        }
        if (pos + 4 > length) {
            toState();
            if (!d.LongCode<false>()) return;
            fromState();
            continue;
        }
        std::uint8_t status;
        const std::ptrdiff_t k = TakeLongCode(data, pos, n, t, p, times, d.statusRoom, oneByteRuns, status);
        if (k < 0) {
            toState();
            return;
        }
        if (k > 0) std::memset(d.statuses + n, status, static_cast<std::size_t>(k));
    }
    toState();
    DecodeArraysPlain<false>(d);
}

// GCC 12 warns about the undefined upper halves inside its own AVX-512
// intrinsics (clang has no such warning).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The constants of the 32-code groups, made once per call and held in
// registers (the compiler would otherwise make several of them again in
// every group).
struct GroupKit {
    __m512i previousBlock, twoBefore;  // lane indices, see PrefixSum32
    __m512i steps;                     // 1..16 in 32-bit lanes
    __m512i within, widest;            // 1023, 2046 in 16-bit lanes
    __m512i lastLanes;                 // D[31], E[31] to lanes 0 and 1
    __m256i sign;
};

__attribute__((target("avx512f,avx512bw"))) inline GroupKit MakeGroupKit() {
    // Lane k of block b = k / 8 takes lane 8b - 1, resp. 8b - 9; 32 is
    // the first lane of the second source, zeros.
    alignas(64) std::int16_t one[32], two[32];
    for (int k = 0; k < 32; ++k) {
        one[k] = static_cast<std::int16_t>(k < 8 ? 32 : (k / 8) * 8 - 1);
        two[k] = static_cast<std::int16_t>(k < 16 ? 32 : (k / 8) * 8 - 9);
    }
    GroupKit kit{_mm512_load_si512(one),
                 _mm512_load_si512(two),
                 _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16),
                 _mm512_set1_epi16(1023),
                 _mm512_set1_epi16(2 * 1023),
                 _mm512_set1_epi32(31 | (63 << 16)),
                 _mm256_set1_epi8(ZcFileHeader::kChangeSign)};
    __asm__(""
            : "+v"(kit.previousBlock), "+v"(kit.twoBefore), "+v"(kit.steps), "+v"(kit.within), "+v"(kit.widest),
              "+v"(kit.lastLanes), "+v"(kit.sign));
    return kit;
}

// Inclusive prefix sums over the 32 signed 16-bit lanes: within each
// eight-lane block by shifts inside the block (short latency), then each
// block gains the totals of the blocks before it in two steps: first the
// last lane of the block before, then (blocks 2 and 3) the last lane of the
// block two before as it stands after the first step.
__attribute__((target("avx512f,avx512bw"))) inline __m512i PrefixSum32(__m512i x, const GroupKit& kit) {
    const __m512i zero = _mm512_setzero_si512();
    x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 2));
    x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 4));
    x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 8));
    x = _mm512_add_epi16(x, _mm512_permutex2var_epi16(x, kit.previousBlock, zero));
    return _mm512_add_epi16(x, _mm512_permutex2var_epi16(x, kit.twoBefore, zero));
}

// Stores the 32 points of a group: T + (k + 1) P + E[k], modulo 2^32.
__attribute__((target("avx512f,avx512bw"))) inline void StoreGroup32(std::int32_t* at, std::uint64_t t, std::int64_t p,
                                                                     __m512i E, const __m512i& steps) {
    const __m512i base = _mm512_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(t)));
    const __m512i step = _mm512_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(p)));
    // Points 17..32 are sixteen steps past points 1..16.
    const __m512i low = _mm512_add_epi32(base, _mm512_mullo_epi32(steps, step));
    const __m512i high = _mm512_add_epi32(low, _mm512_slli_epi32(step, 4));
    _mm512_storeu_si512(at, _mm512_add_epi32(low, _mm512_cvtepi16_epi32(_mm512_castsi512_si256(E))));
    _mm512_storeu_si512(at + 16, _mm512_add_epi32(high, _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(E, 1))));
}

// The m change codes (1..32) that open `bytes`, in one step: stores their
// points at `at` and moves the time and raw value on. False (nothing
// changed) when the group must be done one code at a time.
__attribute__((target("avx512f,avx512bw,avx2,bmi2"))) inline bool ChangeGroup32(__m256i bytes, unsigned m,
                                                                                const GroupKit& kit, std::int32_t* at,
                                                                                std::uint64_t& t, std::int64_t& p) {
    const __m256i d8 = _mm256_sub_epi8(_mm256_xor_si256(bytes, kit.sign), kit.sign);
    const __m512i D = PrefixSum32(_mm512_maskz_cvtepi8_epi16(_bzhi_u32(0xFFFFFFFFu, m), d8), kit);
    const __m512i E = PrefixSum32(D, kit);
    // D[m - 1] and E[m - 1] in lanes 0 and 1.
    const __m512i lane = m == 32 ? kit.lastLanes : _mm512_set1_epi32(static_cast<int>((m - 1) | ((m + 31) << 16)));
    const auto last =
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutex2var_epi16(D, lane, E))));
    const std::int64_t dLast = static_cast<std::int16_t>(last & 0xFFFF);
    const std::int64_t eLast = static_cast<std::int16_t>(last >> 16);
    // P + D[k] > 0 for all k (past m, D[k] = D[m - 1]); with |D| at most
    // 2048, P is compared as a 16-bit number clamped to +-4096. And
    // |D[k]| <= 1023, so that E is exact.
    const std::int64_t pc = std::clamp<std::int64_t>(p, -4096, 4096);
    const __mmask32 low = _mm512_cmple_epi16_mask(D, _mm512_set1_epi16(static_cast<short>(-pc)));
    const __mmask32 far = _mm512_cmpgt_epu16_mask(_mm512_add_epi16(D, kit.within), kit.widest);
    const std::int64_t tLast = static_cast<std::int64_t>(t) + static_cast<std::int64_t>(m) * p + eLast;
    if (!_kortestz_mask32_u8(low, far) || tLast > static_cast<std::int64_t>(kMostTime)) return false;
    StoreGroup32(at, t, p, E, kit.steps);
    t = static_cast<std::uint64_t>(tLast);
    p += dLast;
    return true;
}

// Unscaled codes, 32 bytes at a time, in the form of DecodeArraysAvx2: the
// m change codes that open a group (all 32 when it holds no longer code)
// in one step, then the longer code one at a time. D and E are the first
// and second prefix sums of the m changes (those past m count as 0); D
// fits 16 bits (|D| <= 2048) and E does too while every |D[k]| <= 1023
// (|E| <= 32 x 1023), which the step checks beside P + D[k] > 0. A group
// that fails either check, or whose last point would pass 32 bits, is done
// one code at a time. What is left at the end goes to DecodeArraysAvx2.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi2"))) void DecodeArraysAvx512(ArrayDecoding& d) {
    const GroupKit kit = MakeGroupKit();
    // The state in locals, as in DecodeArraysAvx2.
    const std::uint8_t* const data = d.data;
    std::int32_t* const times = d.times;
    const std::size_t length = d.length;
    std::size_t pos = d.pos, n = d.n;
    std::int64_t p = d.p;
    std::uint64_t t = d.t;
    std::uint8_t* const statuses = d.statuses;
    const std::size_t statusRoom = d.statusRoom;
    const bool oneByteRuns = d.type == ZcFileHeader::kOneByteRunType;
    auto toState = [&] {
        d.pos = pos;
        d.n = n;
        d.p = p;
        d.t = t;
    };
    auto fromState = [&] {
        pos = d.pos;
        n = d.n;
        p = d.p;
        t = d.t;
    };
    while (pos + 32 <= length) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos));
        const auto longCodes = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
        if (longCodes == 0) {
            // 32 change codes, the common group, on a branch the processor
            // predicts: the next group's place does not wait for this
            // one's bytes.
            if (ChangeGroup32(bytes, 32, kit, times + n, t, p)) {
                n += 32;
                pos += 32;
                continue;
            }
            toState();
            if (!d.Changes<false>(32)) return;
            fromState();
            continue;
        }
        const auto m = static_cast<unsigned>(__builtin_ctz(longCodes));
        if (const JoinedRun run = RunAt(data, pos, m, length, oneByteRuns); run.runBytes > 0) {
            const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos + run.runBytes));
            const __m256i joined = _mm256_mask_blend_epi8(_bzhi_u32(0xFFFFFFFFu, m), after, bytes);
            const auto c =
                static_cast<unsigned>(std::countr_zero(static_cast<std::uint32_t>(_mm256_movemask_epi8(joined))));
            if (c == 0 || ChangeGroup32(joined, c, kit, times + n, t, p)) {
                if (run.k <= 32 && n + m < statusRoom && statusRoom - (n + m) >= run.k)
                    _mm256_mask_storeu_epi8(statuses + n + m, _bzhi_u32(0xFFFFFFFFu, static_cast<unsigned>(run.k)),
                                            _mm256_set1_epi8(static_cast<char>(run.status)));
                else
                    MarkRun(statuses, statusRoom, n + m, run);
                n += c;
                pos += c + run.runBytes;
                continue;
            }
        }
        if (m > 0) {
            if (ChangeGroup32(bytes, m, kit, times + n, t, p)) {
                n += m;
                pos += m;
            } else {
                toState();
                if (!d.Changes<false>(m)) return;
                fromState();
            }
        }
        // The longer code at pos (see TakeLongCode), its status run by a
        // masked store, which writes nothing for k = 0.
        if (pos + 4 > length) {
            toState();
            if (!d.LongCode<false>()) return;
            fromState();
            continue;
        }
        std::uint8_t status;
        const std::ptrdiff_t k = TakeLongCode(data, pos, n, t, p, times, statusRoom, oneByteRuns, status);
        if (k < 0) {
            toState();
            return;
        }
        if (k > 32)
            std::memset(statuses + n, status, static_cast<std::size_t>(k));
        else
            _mm256_mask_storeu_epi8(statuses + n, _bzhi_u32(0xFFFFFFFFu, static_cast<unsigned>(k)),
                                    _mm256_set1_epi8(static_cast<char>(status)));
    }
    toState();
    DecodeArraysAvx2(d);
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

std::size_t ZcFileHeader::DecodeToArrays(int type, const std::uint8_t* data, std::size_t length, int res,
                                         std::int32_t* times, std::uint8_t* statuses, std::size_t statusRoom) {
    ArrayDecoding d{type, data, length, times, statuses, statusRoom};
    d.times[d.n++] = 0;
    if (res != kStandardRes && res > 0) {
        d.factor = static_cast<double>(kStandardRes) / res;
        DecodeArraysPlain<true>(d);
        return d.n;
    }
#if defined(__x86_64__) && defined(__GNUC__)
    const int level = platform::VectorLevel();
    if (level >= platform::kVectorAvx512) {
        DecodeArraysAvx512(d);
        return d.n;
    }
    if (level >= platform::kVectorAvx2) {
        DecodeArraysAvx2(d);
        return d.n;
    }
#endif
    DecodeArraysPlain<false>(d);
    return d.n;
}

const std::int32_t* ZcFileHeader::FrequencyTable(int divrat) {
    if (!IsDivRatio(divrat)) return nullptr;
    // One table per Divrat, made by the first caller that needs it; a
    // caller that loses the race to publish drops its own copy.
    static std::atomic<const std::int32_t*> tables[kMaxDivrat + 1];
    std::atomic<const std::int32_t*>& slot = tables[divrat];
    if (const std::int32_t* ready = slot.load(std::memory_order_acquire)) return ready;
    // One entry more, 0, for every span above kMaxSpan.
    auto* made = new std::int32_t[kMaxSpan + 2];
    for (std::int64_t s = 0; s <= kMaxSpan + 1; ++s) made[s] = FrequencyOfSpan(s, divrat);
    const std::int32_t* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        delete[] made;
        return expected;
    }
    return made;
}

namespace {

// Points 2..count-1 through the table.
void SpanFrequenciesScalar(const std::int32_t* times, int count, const std::int32_t* table, std::int32_t* frequencies) {
    for (int i = 2; i < count; ++i) {
        const std::int64_t s = static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i])) -
                               static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i - 2]));
        frequencies[i] = ZcFileHeader::FrequencyFromTable(table, s);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)

// Eight points at a time through the table: a span is looked up when the
// later time is not below the earlier one (unsigned, as the file's times
// are); any span above kMaxSpan takes the table's last entry, 0.
__attribute__((target("avx2"))) void SpanFrequenciesAvx2(const std::int32_t* times, int count,
                                                         const std::int32_t* table, std::int32_t* frequencies) {
    const __m256i beyond = _mm256_set1_epi32(static_cast<int>(ZcFileHeader::kMaxSpan + 1));
    int i = 2;
    for (; i + 8 <= count; i += 8) {
        const __m256i later = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(times + i));
        const __m256i earlier = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(times + i - 2));
        const __m256i forward = _mm256_cmpeq_epi32(_mm256_max_epu32(later, earlier), later);
        const __m256i span = _mm256_min_epu32(_mm256_sub_epi32(later, earlier), beyond);
        const __m256i index = _mm256_and_si256(span, forward);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(frequencies + i), _mm256_i32gather_epi32(table, index, 4));
    }
    SpanFrequenciesScalar(times + i - 2, count - (i - 2), table, frequencies + i - 2);
}

// GCC 12 warns about the undefined upper halves inside its own AVX-512
// intrinsics (clang has no such warning).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Sixteen points at a time, computed: for a span s of 25..12000 the
// frequency is floor((2 Divrat 10^9 + s) / (2 s)). In doubles the dividend
// (below 2^37) and divisor are exact and the quotient is correctly rounded;
// a quotient that is not a whole number lies at least 1/24000 below the
// next one, far more than its rounding error (below 2^-20), so truncating
// gives the integer result exactly.
__attribute__((target("avx512f"))) void SpanFrequenciesAvx512(const std::int32_t* times, int count, int divrat,
                                                              const std::int32_t* table, std::int32_t* frequencies) {
    const __m512d dividend = _mm512_set1_pd(2.0 * divrat * 1e9);
    const __m512d most = _mm512_set1_pd(static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    const __m512i least = _mm512_set1_epi32(static_cast<int>(ZcFileHeader::kMinSpan));
    const __m512i width = _mm512_set1_epi32(static_cast<int>(ZcFileHeader::kMaxSpan - ZcFileHeader::kMinSpan));
    int i = 2;
    for (; i + 16 <= count; i += 16) {
        const __m512i later = _mm512_loadu_si512(times + i);
        const __m512i earlier = _mm512_loadu_si512(times + i - 2);
        const __m512i span = _mm512_sub_epi32(later, earlier);
        const __mmask16 valid =
            _mm512_cmpge_epu32_mask(later, earlier) & _mm512_cmple_epu32_mask(_mm512_sub_epi32(span, least), width);
        const __m512i divisor = _mm512_mask_mov_epi32(least, valid, span);  // no division by 0
        const __m512d low = _mm512_cvtepi32_pd(_mm512_castsi512_si256(divisor));
        const __m512d high = _mm512_cvtepi32_pd(_mm512_castsi512_si256(_mm512_shuffle_i64x2(divisor, divisor, 0xEE)));
        const __m256i fLow = _mm512_cvttpd_epi32(
            _mm512_min_pd(_mm512_div_pd(_mm512_add_pd(dividend, low), _mm512_add_pd(low, low)), most));
        const __m256i fHigh = _mm512_cvttpd_epi32(
            _mm512_min_pd(_mm512_div_pd(_mm512_add_pd(dividend, high), _mm512_add_pd(high, high)), most));
        const __m512i f = _mm512_inserti64x4(_mm512_zextsi256_si512(fLow), fHigh, 1);
        _mm512_storeu_si512(frequencies + i, _mm512_maskz_mov_epi32(valid, f));
    }
    SpanFrequenciesScalar(times + i - 2, count - (i - 2), table, frequencies + i - 2);
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

void ZcFileHeader::ComputeFrequencies(const std::int32_t* times, int count, int divrat, std::int32_t* frequencies) {
    for (int i = 0; i < count && i < 2; ++i) frequencies[i] = 0;
    const std::int32_t* table = FrequencyTable(divrat);
    if (table == nullptr) {
        for (int i = 2; i < count; ++i) {
            const std::int64_t s = static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i])) -
                                   static_cast<std::int64_t>(static_cast<std::uint32_t>(times[i - 2]));
            frequencies[i] = FrequencyOfSpan(s, divrat);
        }
        return;
    }
#if defined(__x86_64__) && defined(__GNUC__)
    const int level = platform::VectorLevel();
    if (level >= platform::kVectorAvx512) return SpanFrequenciesAvx512(times, count, divrat, table, frequencies);
    if (level >= platform::kVectorAvx2) return SpanFrequenciesAvx2(times, count, table, frequencies);
#endif
    SpanFrequenciesScalar(times, count, table, frequencies);
}

char ZcFileHeader::YearCharacter(int year) {
    if (year >= 1990 && year <= 1999) return static_cast<char>('0' + year - 1990);
    if (year >= 2000 && year <= 2025) return static_cast<char>('A' + year - 2000);
    if (year == 1989) return '&';
    if (year == 1988) return '%';
    if (year < 1988) return '$';
    return 0;
}

char ZcFileHeader::MonthCharacter(int month) {
    if (month >= 1 && month <= 9) return static_cast<char>('0' + month);
    if (month >= 10 && month <= 12) return static_cast<char>('A' + month - 10);
    return '0';
}

std::string ZcFileHeader::MakeFileName(const VRT64& time, bool newForm) {
    if (time == 0) return newForm ? "00000000_00.zc" : "00000000.00#";
    int y, mo, d, hh, mi, s, us;
    time.GetFields(y, mo, d, hh, mi, s, us);
    char name[48];
    const char yc = YearCharacter(y);
    if (yc == 0) {
        // No year character exists: the long form, which every name reader
        // finds, sorts after all coded names and keeps time order.
        std::snprintf(name, sizeof name, "_%04d%02d%02d_%02d%02d%02d.zc", y, mo, d, hh, mi, s);
        return name;
    }
    std::snprintf(name, sizeof name, "%c%c%02d%02d%02d%c%02d%s", yc, MonthCharacter(mo), d, hh, mi, newForm ? '_' : '.',
                  s, newForm ? ".zc" : "#");
    return name;
}

VRT64 ZcFileHeader::ReadCodedName(const std::string& name11, std::string& error) {
    if (name11.size() < 11) {
        error = "Filename year not valid\n";
        return VRT64();
    }
    auto up = [&](int i) {
        const char c = name11[i];
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    int year;
    const char y = up(0);
    if (y >= '0' && y <= '9')
        year = 1990 + (y - '0');
    else if (y >= 'A' && y <= 'Z')
        year = 2000 + (y - 'A');
    else {
        error = "Filename year not valid\n";
        return VRT64();
    }
    int month;
    const char m = up(1);
    if (m >= '1' && m <= '9')
        month = m - '0';
    else if (m >= 'A' && m <= 'C')
        month = 10 + (m - 'A');
    else {
        error = "Filename month not valid\n";
        return VRT64();
    }
    auto pair = [&](int i, int lo, int hi, int& out) {
        const char a = name11[i], b = name11[i + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return false;
        out = (a - '0') * 10 + (b - '0');
        return out >= lo && out <= hi;
    };
    int day, hour, minute, second;
    if (!pair(2, 1, 31, day)) {
        error = "Filename day not valid\n";
        return VRT64();
    }
    if (!pair(4, 0, 23, hour)) {
        error = "Filename hour not valid\n";
        return VRT64();
    }
    if (!pair(6, 0, 59, minute)) {
        error = "Filename minute not valid\n";
        return VRT64();
    }
    if (!pair(9, 0, 59, second)) {
        error = "Filename second not valid\n";
        return VRT64();
    }
    VRT64 t(year, month, day, hour, minute, second, 0);
    return t == VRT64(VRT64::Invalid) ? VRT64() : t;
}

VRT64 ZcFileHeader::SearchNameForTime(const std::string& name, const NamePattern* patterns, int patternCount,
                                      bool blankToo) {
    const std::size_t len = name.size();
    std::size_t n = name.find("20");
    while (n != std::string::npos) {
        const std::string rest = name.substr(n);
        for (int k = 0; k < patternCount; ++k) {
            const NamePattern& p = patterns[k];
            bool fits;
            if (p.length < 0)
                fits = len > n + 19 && (name[n + 19] == '_' || (blankToo && name[n + 19] == ' '));
            else
                fits = len == n + static_cast<std::size_t>(p.length);
            if (!fits) continue;
            VRT64 t;
            t.ParseWithPattern(p.pattern, rest);
            if (t != 0 && t != VRT64(VRT64::Invalid)) return t;
        }
        if (!(n + 16 < len)) break;
        n = name.find("20", n + 2);
    }
    return VRT64();
}
