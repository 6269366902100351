#include "zca/ActivityMapScore.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/CpuFeatures.h"

namespace activity_map {

// With whole t = twiceE and D = span the score needs no division. Exactly,
// 10 (1 - 2t / D) + 0.5 >= k iff 40 t <= (21 - 2k) D, so the exact score is
// floor(N / M) with N = 21 D - 40 t, M = 2 D. ScoreOf's double steps err by
// a few units in the last place, far less than the distance from k of any
// value that is not k itself (at least 1 / (2 D) >= 2^-31); at the values
// that are k, 2t / D is (21 - 2k) / 20 whatever D is, and the doubles give
// k there for every k. So ScoreOf of whole inputs is floor(N / M) (the
// tests hold every such pair up to 2^30, and every pair of small spans).
//
// The vector forms take a float estimate of N / M + 3/4: its error, from
// the reciprocal estimate (at most 1.5 * 2^-12 of 20 t / D <= 10) and a
// few float roundings, stays below 0.004, so its whole part u is the score
// or one more. The remainder N - u M then lies in [-M, M) and tells which:
// below 0 for one more. It needs no more than 32 bits (M <= 2^31), so the
// wrapping products of 32-bit lanes give it exactly.
#if defined(__x86_64__) && defined(__GNUC__)
// GCC takes the undefined upper halves inside the intrinsics for
// uninitialised values.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
namespace {

__attribute__((target("avx512f"))) void WholeScoresAvx512(const int32_t* twiceE, const int32_t* span, int32_t* value,
                                                          int count) {
    const __m512 twenty = _mm512_set1_ps(20), top = _mm512_set1_ps(11.25f);
    const __m512i twentyOne = _mm512_set1_epi32(21);
    for (int i = 0; i < count; i += 16) {
        const __m512i t = _mm512_loadu_si512(twiceE + i), D = _mm512_loadu_si512(span + i);
        const __m512 q =
            _mm512_mul_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(t), _mm512_rcp14_ps(_mm512_cvtepi32_ps(D))), twenty);
        const __m512i u = _mm512_cvttps_epi32(_mm512_sub_ps(top, q));
        const __m512i fortyT = _mm512_add_epi32(_mm512_slli_epi32(t, 5), _mm512_slli_epi32(t, 3));
        const __m512i rest =
            _mm512_sub_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(twentyOne, _mm512_add_epi32(u, u)), D), fortyT);
        _mm512_storeu_si512(value + i, _mm512_add_epi32(u, _mm512_srai_epi32(rest, 31)));
    }
}

__attribute__((target("avx2"))) void WholeScoresAvx2(const int32_t* twiceE, const int32_t* span, int32_t* value,
                                                     int count) {
    const __m256 twenty = _mm256_set1_ps(20), top = _mm256_set1_ps(11.25f);
    const __m256i twentyOne = _mm256_set1_epi32(21);
    for (int i = 0; i < count; i += 8) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(twiceE + i));
        const __m256i D = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(span + i));
        const __m256 q =
            _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(t), _mm256_rcp_ps(_mm256_cvtepi32_ps(D))), twenty);
        const __m256i u = _mm256_cvttps_epi32(_mm256_sub_ps(top, q));
        const __m256i fortyT = _mm256_add_epi32(_mm256_slli_epi32(t, 5), _mm256_slli_epi32(t, 3));
        const __m256i rest =
            _mm256_sub_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(twentyOne, _mm256_add_epi32(u, u)), D), fortyT);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(value + i), _mm256_add_epi32(u, _mm256_srai_epi32(rest, 31)));
    }
}

}  // namespace
#pragma GCC diagnostic pop
#endif

void WholeScores(const int32_t* twiceE, const int32_t* span, int32_t* value, int count, int level) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (level >= platform::kVectorAvx512) return WholeScoresAvx512(twiceE, span, value, count);
    if (level >= platform::kVectorAvx2) return WholeScoresAvx2(twiceE, span, value, count);
#endif
    static_cast<void>(level);
    for (int i = 0; i < count; ++i) value[i] = ScoreOf(twiceE[i] * 0.5, span[i]);
}

}  // namespace activity_map
