// The zero-crossing painter's synthesised WAV file: every run of visible
// dots becomes a sweep whose zero crossings follow the dots' intervals,
// slowed or divided as asked, with silence between the runs. Mono, 16 bits,
// 44100 samples per second.
#include "display/ui/PaintVR.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr std::size_t kWaveChunk = 8192;  // samples per append

}  // namespace

int PaintVR::OnMakeWave(const PaintVRwaveData& record) {
    if (record.subCode != MakeWaveCode::kWrite) return 0;
    // Lists without a selection give -1: no division, expansion or stretch then.
    waveDivision = record.divisionRatio > 0 ? record.divisionRatio : 1;
    waveExpansion = record.timeExpansion > 0 ? record.timeExpansion : 1;
    waveStretch = record.stretching > 0 ? record.stretching : 1;
    waveRampUp = std::clamp(record.rampUp, 0.0, 100.0);
    waveRampDown = std::clamp(record.rampDown, 0.0, 100.0);
    if (waveRampUp + waveRampDown > 100) {
        const double sum = waveRampUp + waveRampDown;
        waveRampUp = waveRampUp * 100 / sum;
        waveRampDown = waveRampDown * 100 / sum;
    }
    waveShapeSquare = record.shape != 0;

    if (waveOut.Open(record.outputPath, 1, 44100, 16) != 1) {
        PostMessageBox(MessageBoxCode::kError, "Couldn't open wave file");
        return 0;
    }
    waveBuffer.clear();
    waveFailed = 0;
    waveTime = 0;
    wavePhase = 0;
    const std::int32_t* t = dotTimes;
    auto visible = [this](int i) {
        return dotStates[i] >= 2 && i < static_cast<int>(dotRow.size()) && dotRow[static_cast<size_t>(i)] >= 1;
    };
    int runStart = -1;
    bool wroteRun = false;
    for (int i = 2; i < dotCount && t != nullptr && !waveFailed; ++i) {
        if (visible(i)) {
            if (runStart < 0) {
                runStart = i - 2;
                if (wroteRun)
                    WaveFillTo(runStart);
                else
                    waveTime = t[runStart] * waveExpansion;
            }
        } else if (runStart >= 0) {
            SynthesiseRange(runStart, i);
            wroteRun = true;
            runStart = -1;
        }
    }
    if (runStart >= 0 && !waveFailed) SynthesiseRange(runStart, dotCount);

    if (!waveFailed && !waveBuffer.empty() &&
        waveOut.Append(waveBuffer.data(), static_cast<std::uint32_t>(waveBuffer.size() * 2)) != 1)
        waveFailed = 1;
    waveBuffer.clear();
    if (waveOut.Close() != 1) waveFailed = 1;
    if (waveFailed) {
        PostMessageBox(MessageBoxCode::kError, "Couldn't write wave file");
        return 0;
    }
    return 1;
}

namespace {

// Appends one sample in file byte order (little-endian) to the buffer,
// handing full chunks to the writer.
void PutSample(std::vector<std::int16_t>& buffer, Wave& out, int& failed, int value) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
    std::int16_t stored;
    std::memcpy(&stored, bytes, 2);
    buffer.push_back(stored);
    if (buffer.size() >= kWaveChunk) {
        if (!failed && out.Append(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 2)) != 1) failed = 1;
        buffer.clear();
    }
}

}  // namespace

void PaintVR::WaveFillTo(int k) {
    const double until = dotTimes[k] * waveExpansion;
    while (waveTime <= until && !waveFailed) {
        PutSample(waveBuffer, waveOut, waveFailed, 0);
        waveTime += kWaveSamplePeriod;
    }
}

void PaintVR::SynthesiseRange(int first, int end) {
    const std::int32_t* t = dotTimes;
    const double b = t[first], L = t[end - 1];
    const double U = b + waveRampUp * (L - b) / 100;
    const double D = L - waveRampDown * (L - b) / 100;
    SynthesiseSegment(b, U, D, L, b, t[first + 1], static_cast<double>(t[first + 1]) - b);
    for (int k = first + 2; k < end && !waveFailed; ++k)
        SynthesiseSegment(b, U, D, L, t[k - 1], t[k], static_cast<double>(t[k - 1]) - t[k - 2]);
}

void PaintVR::SynthesiseSegment(double b, double U, double D, double L, double m, double o, double r) {
    const double S = waveStretch, E = waveExpansion;
    auto X = [&](double x) { return (x - b) * S * E + b * E; };
    const double w = o - m;
    // Dots at one time, or a predecessor that cancels the interval, carry no
    // phase to advance.
    if (w <= 0 || w + r <= 0) return;
    const double q = r - w;
    const double u = 2 * w * w;
    const double K = state.DivratOriginal * 180.0 / waveDivision / (w * w) / (w + r) / S / E;
    if (waveShapeSquare)
        SynthesiseSquare(X(m), X(o), q, u, K);
    else
        SynthesiseSine(b, X(U), X(D), X(L), X(m), X(o), q, u, K);
}

// Phase (degrees) at output time T of the interval starting at output time
// M. The quadratic term is in recording time like the linear one, so that
// every interval advances the phase by the same amount whatever the
// expansion and stretch.
static double PhaseAt(double T, double M, double q, double u, double K, double SE, double phase) {
    const double d = T - M;
    return (d * d * q / SE + d * u) * K + phase;
}

void PaintVR::SynthesiseSine(double b, double U1, double D1, double L1, double M, double O, double q, double u,
                             double K) {
    const double SE = waveStretch * waveExpansion;
    const double A = waveAmplitude;
    const double bE = b * waveExpansion;
    while (waveTime <= O && !waveFailed) {
        double a = A;
        if (waveTime < U1)
            a = (waveTime - bE) * A / (U1 - bE);
        else if (waveTime > D1)
            a = (L1 - waveTime) * A / (L1 - D1);
        const double p = PhaseAt(waveTime, M, q, u, K, SE, wavePhase);
        PutSample(waveBuffer, waveOut, waveFailed, static_cast<int>(a * std::sin(p * std::numbers::pi / 180.0)));
        waveTime += kWaveSamplePeriod;
    }
    wavePhase = std::fmod(PhaseAt(O, M, q, u, K, SE, wavePhase), 360.0);
}

void PaintVR::SynthesiseSquare(double M, double O, double q, double u, double K) {
    const double SE = waveStretch * waveExpansion;
    const double A = waveAmplitude;
    while (waveTime <= O && !waveFailed) {
        double p = PhaseAt(waveTime, M, q, u, K, SE, wavePhase);
        if (p >= 360) {
            const double turns = std::floor(p / 360);
            p -= 360 * turns;
            wavePhase -= 360 * turns;
        }
        PutSample(waveBuffer, waveOut, waveFailed, p <= 180 ? static_cast<int>(A) : -static_cast<int>(A));
        waveTime += kWaveSamplePeriod;
    }
    wavePhase = std::fmod(PhaseAt(O, M, q, u, K, SE, wavePhase), 360.0);
}
