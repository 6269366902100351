// Formatting and parsing time text with VRT64's patterns, against the C
// library's snprintf and strptime doing the same job.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "core/VRT64.h"

namespace {

// Times turning one fixed moment into text and text back into a moment, pairing pattern-driven
// VRT64 calls with C library loops that end in the same kind of result. The formatting loops share
// this constant; the parsing loops each hold their own text and overwrite one VRT64 per pass. Each
// result goes through DoNotOptimize, or the compiler could drop the work being timed.
const VRT64 Sample(2020, 7, 15, 21, 30, 45, 123456);

void FormatLogStamp(benchmark::State& state) {
    for (auto _ : state) {
        std::string s = Sample.Format("YYYYMMDD hhmm:ss.dddddd");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(FormatLogStamp);

void FormatLogStampSnprintf(benchmark::State& state) {
    int y, mo, d, h, mi, s, us;
    for (auto _ : state) {
        // Splitting the time into fields stays inside the loop, so its cost counts as part of the
        // formatting.
        Sample.GetFields(y, mo, d, h, mi, s, us);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d %02d%02d:%02d.%06d", y, mo, d, h, mi, s, us);
        // The copy makes this side pay for a std::string too, as Format returns one.
        std::string out(buf);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(FormatLogStampSnprintf);

void FormatWithNames(benchmark::State& state) {
    for (auto _ : state) {
        std::string s = Sample.Format("WWWW DD MMM YYYY @ hhmm");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(FormatWithNames);

void FormatWithNamesStrftime(benchmark::State& state) {
    int y, mo, d, h, mi, s, us;
    for (auto _ : state) {
        Sample.GetFields(y, mo, d, h, mi, s, us);
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        // strftime takes %A from tm_wday alone, not from the date; tm_wday counts from Sunday as
        // 0, so this Wednesday must arrive as 3.
        tm.tm_wday = Sample.GetWeekday() - 1;
        char buf[64];
        std::strftime(buf, sizeof buf, "%A %d %b %Y @ %H%M", &tm);
        std::string out(buf);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(FormatWithNamesStrftime);

void ParsePattern(benchmark::State& state) {
    const std::string text = "2020-07-15 21:30:45.123456";
    VRT64 t;
    for (auto _ : state) {
        t.ParseWithPattern("YYYY-MM-DD hh:mm:sd", text);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(ParsePattern);

void ParseStrptime(benchmark::State& state) {
    const std::string text = "2020-07-15 21:30:45.123456";
    VRT64 t;
    for (auto _ : state) {
        std::tm tm{};
        // %S stops at the decimal point, so rest points at ".123456".
        const char* rest = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
        int us = 0;
        // Six digits read as an integer are already microseconds: 123456.
        if (rest && *rest == '.') std::sscanf(rest + 1, "%6d", &us);
        t.SetDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, us);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(ParseStrptime);

void ParseFreeText(benchmark::State& state) {
    const std::string text = "2020/07/15 21:30:45.123456";
    VRT64 t;
    for (auto _ : state) {
        t.ParseText(text);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(ParseFreeText);

}  // namespace
