/*
 * Turns N real samples into N/2 + 1 complex bins through a complex transform of half the size.
 * Plan prepares the buffers and has BuildPlan split M = N/2 into passes with their twiddle tables.
 * Execute sends the samples through RunPass once per pass, swapping between the output and scratch
 * arrays, then separates the real spectrum from the half-size result. Magnitudes reads what
 * Execute left in output, so the order is Plan, fill input, Execute, Magnitudes. The object owns
 * the plan and the buffers, and Release frees both.
 */
#include "display/RealFFT.h"

#include "display/AlignedAlloc.h"

#include <cmath>
#include <numbers>
#include <new>

namespace {

struct Cpx {
    float re;
    float im;
};

inline Cpx Add(Cpx a, Cpx b) { return {a.re + b.re, a.im + b.im}; }
inline Cpx Sub(Cpx a, Cpx b) { return {a.re - b.re, a.im - b.im}; }
inline Cpx Mul(Cpx a, Cpx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
// a * (-j)
inline Cpx MulMinusJ(Cpx a) { return {a.im, -a.re}; }

struct Pass {
    int radix;
    int stride;         // product of the radices before this pass
    int twiddleOffset;  // index of this pass's first twiddle in the table
};

// Each pass at least halves what is left of an int32_t size, so fewer than 32 passes can occur and
// the array cannot overflow.
constexpr int kMaxPasses = 40;

bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

// The complex plan: passes, the twiddles of every pass, a scratch array and
// the twiddles of the real step.
struct RealFFTPlan {
    Pass passes[kMaxPasses];
    int passCount = 0;
    int32_t M = 0;
    Cpx* scratch = nullptr;       // M complex values
    Cpx* twiddles = nullptr;      // per pass: stride x (radix - 1) values
    Cpx* realTwiddles = nullptr;  // M values: -j exp(-2 pi j i / N)

    // Also runs on a half-built plan when BuildPlan fails, so AlignedFree is then given null for
    // the arrays that could not be allocated.
    ~RealFFTPlan() {
        AlignedFree(scratch);
        AlignedFree(twiddles);
        AlignedFree(realTwiddles);
    }
};

namespace {

RealFFTPlan* BuildPlan(int32_t n) {
    const int32_t M = n / 2;
    auto* plan = new (std::nothrow) RealFFTPlan;
    if (plan == nullptr) return nullptr;
    plan->M = M;

    // Radix choice: 8 where it divides, with a single radix-2 step second
    // when the first radix-8 run leaves an odd power.
    int32_t m = M;
    int p = 1;
    int twiddleCount = 0;
    while (m > 1) {
        int r;
        if (p == 1)
            r = (m % 8 == 0) ? 8 : (m % 4 == 0) ? 4 : 2;
        else if (p == 2)
            r = 2;
        else if (p < 8)
            r = (m % 4 == 0) ? 4 : 2;
        else
            r = (m % 8 == 0) ? 8 : (m % 4 == 0) ? 4 : 2;
        // M = 128 gives radices 8, 8, 2 with strides 1, 8, 64 and twiddle offsets 0, 7, 63. The
        // offsets grow with the strides, so the table holds M - 1 twiddles in all, here 127.
        plan->passes[plan->passCount++] = {r, p, twiddleCount};
        twiddleCount += p * (r - 1);
        m /= r;
        p *= r;
    }

    plan->scratch = static_cast<Cpx*>(AlignedAlloc(sizeof(Cpx) * static_cast<size_t>(M)));
    plan->twiddles =
        static_cast<Cpx*>(AlignedAlloc(sizeof(Cpx) * static_cast<size_t>(twiddleCount > 0 ? twiddleCount : 1)));
    plan->realTwiddles = static_cast<Cpx*>(AlignedAlloc(sizeof(Cpx) * static_cast<size_t>(M)));
    if (plan->scratch == nullptr || plan->twiddles == nullptr || plan->realTwiddles == nullptr) {
        delete plan;
        return nullptr;
    }

    const double twoPi = 2.0 * std::numbers::pi;
    for (int i = 0; i < plan->passCount; ++i) {
        const Pass& pass = plan->passes[i];
        Cpx* t = plan->twiddles + pass.twiddleOffset;
        const double span = static_cast<double>(pass.stride) * pass.radix;
        for (int k = 0; k < pass.stride; ++k)
            for (int r = 1; r < pass.radix; ++r) {
                const double angle = -twoPi * k * r / span;
                // Stored by k first, so the radix - 1 factors of one butterfly lie side by side,
                // as RunPass reads them. The angle is worked out in double and only the result is
                // cut to float.
                t[k * (pass.radix - 1) + (r - 1)] = {static_cast<float>(std::cos(angle)),
                                                     static_cast<float>(std::sin(angle))};
            }
    }
    for (int32_t i = 0; i < M; ++i) {
        const double t = -twoPi * i / n;
        // sin(t) - j cos(t) is -j times exp(jt). Folding the -j in here leaves Execute a single
        // complex multiplication per bin.
        plan->realTwiddles[i] = {static_cast<float>(std::sin(t)), static_cast<float>(-std::cos(t))};
    }
    return plan;
}

// Four-point forward transform in place. The results leave in natural order a to d, which lets the
// radix-8 step combine two of them index by index.
inline void Dft4(Cpx& a, Cpx& b, Cpx& c, Cpx& d) {
    const Cpx s0 = Add(a, c), d0 = Sub(a, c);
    const Cpx s1 = Add(b, d), d1 = MulMinusJ(Sub(b, d));
    a = Add(s0, s1);
    b = Add(d0, d1);
    c = Sub(s0, s1);
    d = Sub(d0, d1);
}

// One self-sorting pass: reads `in`, writes `out`, both M values long.
void RunPass(const Pass& pass, const Cpx* tw, int32_t M, const Cpx* in, Cpx* out) {
    const int R = pass.radix;
    const int32_t ns = pass.stride;
    const int32_t quarter = M / R;  // distance between the inputs of one butterfly
    const int32_t blocks = quarter / ns;
    Cpx v[8];
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t k = 0; k < ns; ++k) {
            const int32_t j = b * ns + k;
            v[0] = in[j];
            const Cpx* w = tw + k * (R - 1);
            for (int r = 1; r < R; ++r) v[r] = Mul(in[j + r * quarter], w[r - 1]);
            if (R == 2) {
                const Cpx a = v[0];
                v[0] = Add(a, v[1]);
                v[1] = Sub(a, v[1]);
            } else if (R == 4) {
                Dft4(v[0], v[1], v[2], v[3]);
            } else {
                // Eight points are done as two four-point transforms over the even and the odd
                // inputs. Odd results 1 to 3 are turned clockwise by 45, 90 and 135 degrees; the
                // sums then give outputs 0 to 3 and the differences 4 to 7.
                Cpx e0 = v[0], e1 = v[2], e2 = v[4], e3 = v[6];
                Cpx o0 = v[1], o1 = v[3], o2 = v[5], o3 = v[7];
                Dft4(e0, e1, e2, e3);
                Dft4(o0, o1, o2, o3);
                constexpr float h = 0.70710678118654752f;
                o1 = Mul(o1, Cpx{h, -h});
                o2 = MulMinusJ(o2);
                o3 = Mul(o3, Cpx{-h, -h});
                v[0] = Add(e0, o0);
                v[4] = Sub(e0, o0);
                v[1] = Add(e1, o1);
                v[5] = Sub(e1, o1);
                v[2] = Add(e2, o2);
                v[6] = Sub(e2, o2);
                v[3] = Add(e3, o3);
                v[7] = Sub(e3, o3);
            }
            // With M = 16, radix 8 and stride 1, block 1 reads in[1], in[3] up to in[15] and
            // writes out[8] to out[15]. This regrouping replaces a separate reordering step, and
            // it needs in and out to be different arrays.
            const int32_t base = b * ns * R + k;
            for (int r = 0; r < R; ++r) out[base + r * ns] = v[r];
        }
    }
}

}  // namespace

RealFFT::~RealFFT() { Release(); }

void RealFFT::FreeBuffers() {
    AlignedFree(input);
    AlignedFree(output);
    AlignedFree(magnitudeScratch);
    input = nullptr;
    output = nullptr;
    magnitudeScratch = nullptr;
    capacity = 0;
}

void RealFFT::FreePlan() {
    delete plan;
    plan = nullptr;
}

void RealFFT::Release() {
    FreePlan();
    FreeBuffers();
    N = 0;
    halfN = 0;
}

int RealFFT::Plan(int32_t n) {
    if (plan != nullptr && n == N) return 1;
    FreePlan();
    // Zeroed before the checks, so every failing return leaves the object unplanned. A rejected n
    // still keeps the buffers.
    N = 0;
    halfN = 0;
    if (!IsPowerOfTwo(n) || n < 4) return 0;
    // Planning 1024 and then 256 keeps the larger buffers. Planning 2048 replaces them, so
    // pointers taken from input or output before that are stale and their contents are gone.
    if (n > capacity) {
        FreeBuffers();
        const size_t count = static_cast<size_t>(n);
        input = static_cast<float*>(AlignedAlloc(sizeof(float) * count));
        output = static_cast<float*>(AlignedAlloc(sizeof(float) * (count + 2)));
        magnitudeScratch = static_cast<float*>(AlignedAlloc(sizeof(float) * (count / 2)));
        if (input == nullptr || output == nullptr || magnitudeScratch == nullptr) {
            FreeBuffers();
            return 0;
        }
        capacity = n;
    }
    plan = BuildPlan(n);
    if (plan == nullptr) return 0;
    N = n;
    halfN = n / 2;
    return 1;
}

void RealFFT::Execute() {
    if (plan == nullptr) return;
    const int32_t M = plan->M;
    Cpx* out = reinterpret_cast<Cpx*>(output);
    Cpx* scratch = plan->scratch;
    // The samples read as M complex values (even index real, odd imaginary).
    Cpx* z = reinterpret_cast<Cpx*>(input);
    const Cpx* src = z;
    for (int i = 0; i < plan->passCount; ++i) {
        // Alternate so that the last pass lands in the scratch array.
        Cpx* dst = ((plan->passCount - 1 - i) % 2 == 0) ? scratch : out;
        // Three passes write to scratch, output, scratch; two write to output, scratch. Source and
        // target therefore differ in each pass, and input is only read.
        RunPass(plan->passes[i], plan->twiddles + plan->passes[i].twiddleOffset, M, src, dst);
        src = dst;
    }
    // The split needs Z[k] and Z[M - k] for two different bins. Working in place would overwrite a
    // value that bin M - k still has to read.
    const Cpx* Z = scratch;
    // Bins 0 and M are purely real and both come from Z[0]. For the samples 1, 2, 3, 4, Z[0] is 4
    // + 6j, which gives 10 and -2.
    out[0] = {Z[0].re + Z[0].im, 0.0f};
    out[M] = {Z[0].re - Z[0].im, 0.0f};
    for (int32_t k = 1; k < M; ++k) {
        // Sum and difference with the mirrored conjugate separate the even samples' spectrum from
        // the odd samples'. In the same example Z[1] is -2 - 2j, the sum -4, the difference -4j
        // and the twiddle -1, so bin 1 is -2 + 2j.
        const Cpx A = Z[k];
        const Cpx B = {Z[M - k].re, -Z[M - k].im};
        const Cpx sum = Add(A, B);
        const Cpx rot = Mul(plan->realTwiddles[k], Sub(A, B));
        out[k] = {0.5f * (sum.re + rot.re), 0.5f * (sum.im + rot.im)};
    }
}

void RealFFT::Magnitudes(double* out) const {
    if (plan == nullptr || out == nullptr) return;
    for (int32_t k = 0; k < halfN; ++k) {
        const float re = output[2 * k];
        const float im = output[2 * k + 1];
        out[k] = std::sqrt(re * re + im * im);
    }
}
