#include "core/VRcalc.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

double RealCubeRoot(double x) { return std::copysign(std::pow(std::fabs(x), 1.0 / 3.0), x); }

// Frequency of bin r in millihertz.
double BinMilliHertz(const FrequencyDistribution& fd, int r) {
    const double pos = fd.topPosition - r - 0.5;
    return fd.logarithmic ? std::pow(10.0, pos / fd.binsPerUnit) : pos / fd.binsPerUnit;
}

double BinKiloHertz(const FrequencyDistribution& fd, int r) { return BinMilliHertz(fd, r) / 1.0e6; }

void RotatePlane(double* u, double* v, double angle) {
    const double radius = std::sqrt(*u * *u + *v * *v);
    const double a = std::atan2(*v, *u) + angle;
    *u = radius * std::cos(a);
    *v = radius * std::sin(a);
}

}  // namespace

void VRcalc::AnalyseFrequencyDistribution(FrequencyDistribution& fd) const {
    fd.peakValue = 0.0;
    fd.peakFrequency = 0.0;
    fd.widthHalf = fd.widthQuarter = fd.widthEighth = 0.0;
    const int nb = fd.binCount;
    if (nb <= 0 || !fd.bins) return;
    double* bin = fd.bins;
    std::fill(bin, bin + nb, 0.0);

    // Accumulate the time of each usable step into the bins its period crosses.
    const double* edge = fd.binEdges;
    for (int k = std::max(fd.firstPoint, 3); k < fd.endPoint; ++k) {
        if (fd.status[k] <= 1 || fd.status[k - 1] <= 1) continue;
        const int e = fd.binOfPoint[k];
        const int s = fd.binOfPoint[k - 1];
        if (e <= 0 || s <= 0 || e >= nb || s >= nb) continue;
        const double step = static_cast<double>(fd.times[k]) - fd.times[k - 1];
        if (step <= 0) continue;
        if (e == s) {
            bin[e] += step;
            continue;
        }
        const double p0 = static_cast<double>(fd.times[k - 1]) - fd.times[k - 3];
        const double p1 = static_cast<double>(fd.times[k]) - fd.times[k - 2];
        const double c = step / (p1 - p0);
        if (s < e) {
            bin[s] += (edge[s + 1] - p0) * c;
            for (int r = s + 1; r < e; ++r) bin[r] += (edge[r + 1] - edge[r]) * c;
            bin[e] += (p1 - edge[e]) * c;
        } else {
            bin[s] += (edge[s] - p0) * c;
            for (int r = e + 1; r < s; ++r) bin[r] += (edge[r] - edge[r + 1]) * c;
            bin[e] += (p1 - edge[e + 1]) * c;
        }
    }

    if (fd.scaleByFrequency)
        for (int r = 0; r < nb; ++r) bin[r] *= BinMilliHertz(fd, r) / 1000.0;

    if (fd.smoothing == 1 && nb >= 5) {
        const std::vector<double> raw(bin, bin + nb);
        for (int r = 1; r <= nb - 4; ++r) bin[r] = (raw[r - 1] + raw[r] + raw[r + 1]) / 3.0;
    } else if (fd.smoothing == 2 && nb >= 8) {
        const std::vector<double> raw(bin, bin + nb);
        for (int r = 2; r <= nb - 6; ++r) bin[r] = (raw[r - 2] + raw[r - 1] + raw[r] + raw[r + 1] + raw[r + 2]) / 5.0;
    }

    int g = -1;
    double peak = 0.0;
    for (int r = 0; r < nb; ++r)
        if (bin[r] > peak) {
            peak = bin[r];
            g = r;
        }
    if (g < 0) return;
    fd.peakValue = peak;
    fd.peakFrequency = BinKiloHertz(fd, g);

    // Crossing of `level` between neighbouring bins a and b, interpolated
    // linearly in frequency. A distribution with a single bin has no
    // neighbour; its crossing is that bin's own frequency.
    auto crossing = [&](int a, int b, double level) {
        if (a < 0 || a >= nb) return BinKiloHertz(fd, b);
        const double fa = BinKiloHertz(fd, a), fb = BinKiloHertz(fd, b);
        return fa + (fb - fa) * (level - bin[a]) / (bin[b] - bin[a]);
    };
    const double levels[3] = {peak / 2, peak / 4, peak / 8};
    double low[3], high[3];
    int j = g;
    for (int n = 0; n < 3; ++n) {
        while (j < nb - 1 && bin[j] >= levels[n]) ++j;
        low[n] = crossing(j - 1, j, levels[n]);
    }
    int i = g;
    for (int n = 0; n < 3; ++n) {
        while (i > 0 && bin[i] >= levels[n]) --i;
        high[n] = crossing(i + 1, i, levels[n]);
    }
    fd.widthHalf = high[0] - low[0];
    fd.widthQuarter = high[1] - low[1];
    fd.widthEighth = high[2] - low[2];
}

void VRcalc::SmoothSeries(double* p, int n) const {
    if (n < 3) return;
    const std::vector<double> q(p, p + n);
    p[1] = (q[0] + q[1] + q[2]) / 3.0;
    p[n - 2] = (q[n - 3] + q[n - 2] + q[n - 1]) / 3.0;
    for (int i = 2; i <= n - 3; ++i) p[i] = (q[i - 2] + q[i - 1] + q[i] + q[i + 1] + q[i + 2]) / 5.0;
}

void VRcalc::ComputeSlopes(const int* times, double* intervals, int n, double* slopes) const {
    if (n < 2) return;
    if (n == 2) {
        const double dt = static_cast<double>(times[1]) - times[0];
        slopes[1] = SlopeToOctaves((intervals[0] - intervals[1]) / dt, intervals[1]);
        return;
    }
    SmoothSeries(intervals, n);
    for (int a = 1; a < n; ++a)
        slopes[a] = (intervals[a - 1] - intervals[a]) / (static_cast<double>(times[a]) - times[a - 1]);
    SmoothSeries(slopes + 1, n - 1);
    for (int a = 1; a < n; ++a) slopes[a] = SlopeToOctaves(slopes[a], intervals[a]);
}

double VRcalc::SlopeToOctaves(double slope, double interval) const {
    return 1.0e6 * std::log2((interval + slope / 2) / (interval - slope / 2));
}

int VRcalc::SolveQuadratic(double a, double b, double& x1, double& x2) const {
    const double d = a * a - 4 * b;
    if (d < 0) {
        x1 = x2 = 0.0;
        return 0;
    }
    if (a * a == 4 * b) {
        x1 = x2 = -a / 2;
        return 1;
    }
    const double root = std::sqrt(d);
    x1 = (root - a) / 2;
    x2 = (-a - root) / 2;
    return 2;
}

int VRcalc::SolveCubic(double a, double b, double c, double& x1, double& x2, double& x3) const {
    const double q = a * a * a / 13.5 - a * b / 3 + c;
    const double p = b - a * a / 3;
    const double d = q * q * 0.25 + p * p * p / 27;
    const double s = a / 3;
    if (d >= 0) {
        const double r = std::sqrt(d);
        const double u = RealCubeRoot(r - q / 2);
        const double v = RealCubeRoot(-r - q / 2);
        x1 = u + v - s;
        x2 = x3 = -(u + v) / 2 - s;
        return (d > 0 || q == 0) ? 1 : 2;
    }
    if (d < 0) {
        const double phi = std::acos(q / (-2 * std::sqrt(p * p * p / -27)));
        const double m = std::sqrt(p / -3);
        const double pi = std::numbers::pi;
        x1 = 2 * m * std::cos(phi / 3) - s;
        x2 = -2 * m * std::cos((phi + pi) / 3) - s;
        x3 = -2 * m * std::cos((phi - pi) / 3) - s;
        return 3;
    }
    return 0;  // NaN
}

int VRcalc::SolveQuartic(double a, double b, double c, double d, double& x1, double& x2, double& x3, double& x4) const {
    if (d == 0) {
        x1 = 0.0;
        return SolveCubic(a, b, c, x2, x3, x4) + 1;
    }
    const double shift = -a / 4;
    const double p = b - 3 * a * a / 8;
    const double q = a * a * a / 8 - a * b / 2 + c;
    const double r = d - 3 * a * a * a * a / 256 + a * a * b / 16 - a * c / 4;
    double* out[4] = {&x1, &x2, &x3, &x4};

    if (r != 0 && q != 0) {
        double m1 = 0, m2 = 0, m3 = 0;
        const int nm = SolveCubic(p / 2, (p * p - 4 * r) / 16, -q * q / 64, m1, m2, m3);
        if (nm == 0) return 0;
        double m = m1;
        if (nm >= 2) m = std::max(m, m2);
        if (nm == 3) m = std::max(m, m3);
        if (!(m > 0)) return 0;
        const double sigma = std::sqrt(4 * m);
        const double tau = (4 * m + p - q / sigma) / 2;
        int count = 0;
        double y1 = 0, y2 = 0;
        const int n1 = SolveQuadratic(sigma, tau, y1, y2);
        if (n1 >= 1) *out[count++] = y1 + shift;
        if (n1 == 2) *out[count++] = y2 + shift;
        const int n2 = SolveQuadratic(-sigma, r / tau, y1, y2);
        if (n2 >= 1) *out[count++] = y1 + shift;
        if (n2 == 2) *out[count++] = y2 + shift;
        return count;
    }
    if (r != 0) {  // q == 0: biquadratic in y
        double z1 = 0, z2 = 0;
        const int nz = SolveQuadratic(p, r, z1, z2);
        if (nz == 2) {
            if (z1 >= 0 && z2 >= 0) {
                x1 = std::sqrt(z1) + shift;
                x2 = -std::sqrt(z1) + shift;
                x3 = std::sqrt(z2) + shift;
                x4 = -std::sqrt(z2) + shift;
                return 4;
            }
            if (z1 >= 0 || z2 >= 0) {
                const double z = z1 >= 0 ? z1 : z2;
                x1 = std::sqrt(z) + shift;
                x2 = -std::sqrt(z) + shift;
                return z == 0 ? 1 : 2;
            }
            return 0;
        }
        if (nz == 1) {
            if (z1 > 0) {
                x1 = std::sqrt(z1) + shift;
                x2 = -std::sqrt(z1) + shift;
                return 2;
            }
            if (z1 == 0) {
                x1 = shift;
                return 1;
            }
        }
        return 0;
    }
    // r == 0: y = 0 is a root.
    x1 = shift;
    if (q != 0) {
        const int n = SolveCubic(0, p, q, x2, x3, x4);
        x2 += shift;
        x3 += shift;
        x4 += shift;
        return n + 1;
    }
    if (p >= 0) return 1;
    x2 = std::sqrt(-p) + shift;
    x3 = -std::sqrt(-p) + shift;
    return 3;
}

void VRcalc::RotateAboutX(double*, double* y, double* z, double angle) const { RotatePlane(y, z, angle); }

void VRcalc::RotateAboutY(double* x, double*, double* z, double angle) const { RotatePlane(z, x, angle); }

void VRcalc::RotateAboutZ(double* x, double* y, double*, double angle) const { RotatePlane(x, y, angle); }

namespace {

// Tables of the CRC-16/CCITT-FALSE division: kCrcTables[k][b] is the CRC
// (start 0) of byte b followed by k zero bytes, so eight bytes can be taken
// in one step.
struct CrcTables {
    std::uint16_t t[8][256];
    constexpr CrcTables() : t{} {
        for (int b = 0; b < 256; ++b) {
            std::uint16_t crc = static_cast<std::uint16_t>(b << 8);
            for (int i = 0; i < 8; ++i) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
            t[0][b] = crc;
        }
        for (int k = 1; k < 8; ++k)
            for (int b = 0; b < 256; ++b)
                t[k][b] = static_cast<std::uint16_t>((t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 8]);
    }
};
constexpr CrcTables kCrc;

// The CRC of `crc` followed by data[0..length-1], eight bytes a step.
std::uint16_t CrcByTables(std::uint16_t crc, const std::uint8_t* data, int length) {
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        const std::uint8_t* d = data + i;
        crc = static_cast<std::uint16_t>(kCrc.t[7][d[0] ^ (crc >> 8)] ^ kCrc.t[6][d[1] ^ (crc & 0xFF)] ^
                                         kCrc.t[5][d[2]] ^ kCrc.t[4][d[3]] ^ kCrc.t[3][d[4]] ^ kCrc.t[2][d[5]] ^
                                         kCrc.t[1][d[6]] ^ kCrc.t[0][d[7]]);
    }
    for (; i < length; ++i) crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc.t[0][(crc >> 8) ^ data[i]]);
    return crc;
}

#if defined(__x86_64__) && defined(__GNUC__)
// value times x^n modulo the polynomial P = x^16 + 0x1021; n may be
// negative (x has an inverse, 0x8810, because P has a constant term).
constexpr std::uint16_t TimesPower(std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
        value <<= 1;
        if (value & 0x10000) value ^= 0x11021;
    }
    for (int i = 0; i > n; --i) value = value & 1 ? (value ^ 0x11021) >> 1 : value >> 1;
    return static_cast<std::uint16_t>(value);
}

// x^80 / P without its top term x^64: Barrett's constant for values below
// x^80, by long division.
constexpr std::uint64_t BarrettQuotient() {
    std::uint64_t quotient = 0;
    std::uint32_t rest = 0;
    for (int bit = 80; bit >= 0; --bit) {
        rest = (rest << 1) | (bit == 80 ? 1u : 0u);
        const bool one = rest & 0x10000;
        if (one) rest ^= 0x11021;
        quotient = (quotient << 1) | (one ? 1u : 0u);
    }
    return quotient;
}

// The blocks are sixteen bytes with the first byte as the top byte (bit 127
// the coefficient of x^127). The data is read as if `pad` zero bytes stood
// before it, enough to fill whole blocks; zeros in front do not change a CRC
// that starts at 0. The start of 0xFFFF is the first 16 bits of the data
// inverted, 0xFFFF x^(112 - 8 pad) counted from the first block's lowest
// bit (a negative power once pad passes 14: the start then lies partly or
// wholly in later blocks); any value congruent to it modulo P does, so
// kStart[pad] is that value reduced and is added to the first block's low
// bits.
struct CrcStarts {
    std::uint16_t v[64];
    constexpr CrcStarts() : v{} {
        for (int pad = 0; pad < 64; ++pad) v[pad] = TimesPower(0xFFFF, 112 - 8 * pad);
    }
};
constexpr CrcStarts kStart;

// Loaded at pad, a shuffle that puts the first 16 - pad bytes of sixteen
// behind pad zeros, reversed (0x80 gives a zero).
struct FirstBlocks {
    std::uint8_t v[32];
    constexpr FirstBlocks() : v{} {
        for (int i = 0; i < 32; ++i) v[i] = static_cast<std::uint8_t>(i < 16 ? 15 - i : 0x80);
    }
};
constexpr FirstBlocks kFirst;

// Sixteen bytes at p, the first in the top byte.
__attribute__((target("ssse3"))) inline __m128i Block(const std::uint8_t* p, __m128i reverse) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// The constants that move a block n bits on: x^(n + 64) and x^n modulo P,
// in the high and low half.
template <int n>
__attribute__((target("sse2"))) inline __m128i Shift() {
    constexpr std::uint16_t low = TimesPower(1, n), high = TimesPower(1, n + 64);
    return _mm_set_epi64x(high, low);
}

// A block times x^n, congruent modulo P and again within 128 bits: the
// block is H x^64 + L, and H (x^(n + 64) mod P) + L (x^n mod P) has fewer
// than 80 bits.
__attribute__((target("pclmul"))) inline __m128i Fold(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// v modulo P for v below x^80, by Barrett's reduction: the quotient
// v / P is ((v / x^16) (x^64 + mu)) / x^64 with mu = BarrettQuotient(),
// and only its product with 0x1021 reaches the low 16 bits.
__attribute__((target("pclmul,sse4.1"))) inline std::uint16_t Remainder(__m128i v) {
    constexpr std::uint64_t mu = BarrettQuotient();
    const __m128i k = _mm_set_epi64x(0x1021, static_cast<long long>(mu));
    const __m128i high = _mm_srli_si128(v, 2);
    const __m128i quotient = _mm_xor_si128(high, _mm_srli_si128(_mm_clmulepi64_si128(high, k, 0x00), 8));
    return static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm_xor_si128(v, _mm_clmulepi64_si128(quotient, k, 0x10))));
}

// The CRC by carry-less multiplication, a block of sixteen bytes at a time.
// The first block is the data's first length % 16 bytes (or 16) behind
// zeros. Four blocks go on side by side, 64 bytes a step (the steps of one
// do not wait for the others'); single blocks first make the rest fit. The
// CRC is the whole times x^16 modulo P, so the last step moves each of the
// four by its distance to the end and 16 bits more, and reduces their sum.
// length >= 16.
__attribute__((target("avx2,pclmul"))) std::uint16_t CrcByFolding(const std::uint8_t* data, int length) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i k128 = Shift<128>();
    const int pad = -length & 15;
    __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirst.v + pad)));
    a = _mm_xor_si128(a, _mm_cvtsi32_si128(kStart.v[pad]));
    const std::uint8_t* p = data + 16 - pad;
    int blocks = (length - 1) / 16;  // whole blocks after the first
    for (; blocks > 0 && blocks % 4 != 3; --blocks, p += 16) a = _mm_xor_si128(Fold(a, k128), Block(p, reverse));
    if (blocks == 0) return Remainder(Fold(a, Shift<16>()));
    __m128i a0 = a, a1 = Block(p, reverse), a2 = Block(p + 16, reverse), a3 = Block(p + 32, reverse);
    const __m128i k512 = Shift<512>();
    for (p += 48, blocks -= 3; blocks > 0; p += 64, blocks -= 4) {
        a0 = _mm_xor_si128(Fold(a0, k512), Block(p, reverse));
        a1 = _mm_xor_si128(Fold(a1, k512), Block(p + 16, reverse));
        a2 = _mm_xor_si128(Fold(a2, k512), Block(p + 32, reverse));
        a3 = _mm_xor_si128(Fold(a3, k512), Block(p + 48, reverse));
    }
    return Remainder(_mm_xor_si128(_mm_xor_si128(Fold(a0, Shift<400>()), Fold(a1, Shift<272>())),
                                   _mm_xor_si128(Fold(a2, Shift<144>()), Fold(a3, Shift<16>()))));
}

// Loaded at 64 - pad, the bytes that put the first 64 - pad bytes of 64
// behind pad zeros, picking from the data (0..63) or a zero (64).
struct WideFirstBlocks {
    std::uint8_t v[128];
    constexpr WideFirstBlocks() : v{} {
        for (int i = 0; i < 128; ++i) v[i] = static_cast<std::uint8_t>(i < 64 ? 64 : i - 64);
    }
};
constexpr WideFirstBlocks kWideFirst;

// GCC 12 warns about the undefined upper halves inside its own AVX-512
// intrinsics.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
// The same with four blocks to a register (VPCLMULQDQ on all four lanes),
// so that one multiplication moves 64 bytes; the first register holds the
// first length % 64 bytes (or 64) behind zeros. length >= 64.
__attribute__((target("avx512f,avx512bw,avx512vbmi,pclmul,vpclmulqdq"))) std::uint16_t CrcByWideFolding(
    const std::uint8_t* data, int length) {
    const __m512i reverse = _mm512_broadcast_i32x4(_mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const int pad = -length & 63;
    __m512i x = _mm512_permutex2var_epi8(_mm512_loadu_si512(data), _mm512_loadu_si512(kWideFirst.v + 64 - pad),
                                         _mm512_setzero_si512());
    x = _mm512_xor_si512(_mm512_shuffle_epi8(x, reverse), _mm512_zextsi128_si512(_mm_cvtsi32_si128(kStart.v[pad])));
    const __m512i k512 = _mm512_broadcast_i32x4(Shift<512>());
    for (const std::uint8_t* p = data + 64 - pad; p < data + length; p += 64)
        x = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k512, 0x11), _mm512_clmulepi64_epi128(x, k512, 0x00),
                                      _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse), 0x96);
    const __m512i last = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_set_m128i(Shift<272>(), Shift<400>())),
                                            _mm256_set_m128i(Shift<16>(), Shift<144>()), 1);
    const __m512i w =
        _mm512_xor_si512(_mm512_clmulepi64_epi128(x, last, 0x11), _mm512_clmulepi64_epi128(x, last, 0x00));
    const __m256i half = _mm256_xor_si256(_mm512_castsi512_si256(w), _mm512_extracti64x4_epi64(w, 1));
    return Remainder(_mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1)));
}
#pragma GCC diagnostic pop
#endif

}  // namespace

std::uint16_t VRcalc::Crc16Ccitt(const std::uint8_t* data, int length) const {
    if (length <= 0) return 0;
#if defined(__x86_64__) && defined(__GNUC__)
    const int level = platform::VectorLevel();
    if (length >= 64 && level >= platform::kVectorAvx512) return CrcByWideFolding(data, length);
    if (length >= 16 && level >= platform::kVectorAvx2) return CrcByFolding(data, length);
#endif
    return CrcByTables(0xFFFF, data, length);
}
