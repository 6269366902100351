// zc_scan: the whole-process form of the loading, filtering and ZCA reading
// benchmarks, so that a user-level run can be timed against `cat` of the
// same files (bench.sh does that). Every mode prints a check sum of what it
// decoded or decided, so that two builds can be compared for equal results;
// the loading modes sum up every point only when QW_CHECK is set in the
// environment, because that pass would cost as much as the decoding.
//
//   zc_scan make FOLDER COUNT [POINTS]  write COUNT ZC files (POINTS points
//                                       each, default 30000), print their paths
//   zc_scan make-zca FILE MEGABYTES     write an eight-channel ZCA file
//   zc_scan read LIST                   only read the bytes of every file (the floor)
//   zc_scan load LIST                   load every file of LIST (ZC view's reader)
//   zc_scan vyr LIST                    load them with the scanning reader
//   zc_scan filter SPEC LIST            load and filter them as the ZC view does
//   zc_scan zca FILE                    read a ZCA file record by record
//   zc_scan peak FILE                   load one file; print the peak memory
//
// LIST is a file of paths, one a line, or "-" for standard input.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "filtering/VRfilterSlave.h"
#include "formats/ViretaFile.h"
#include "formats/ZCAfile.h"
#include "formats/vyrFile.h"
#include "core/PathString.h"

namespace {

// FNV-1a over the values given.
struct Sum {
    std::uint64_t h = 1469598103934665603ull;
    void Add(std::int64_t v) {
        for (int k = 0; k < 8; ++k) {
            h ^= static_cast<std::uint64_t>(v >> (8 * k)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    // One byte: what a dot flag needs, without the seven zero bytes of Add.
    void AddByte(std::uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    }
};

std::vector<std::string> ReadList(const std::string& list) {
    std::vector<std::string> paths;
    std::ifstream file;
    std::istream* in = &std::cin;
    if (list != "-") {
        file.open(list);
        if (!file) {
            std::fprintf(stderr, "zc_scan: cannot read %s\n", list.c_str());
            std::exit(2);
        }
        in = &file;
    }
    for (std::string line; std::getline(*in, line);)
        if (!line.empty()) paths.push_back(line);
    return paths;
}

// Calls of slowly changing intervals (one byte each) with gaps and a few
// cleared points, as bench_zc_load writes them: 25 files with points of
// their own, the others copies of them.
int Make(const std::string& folder, int count, int points) {
    constexpr int kDistinct = 25;
    std::mt19937 rng(7);
    ViretaFile f;
    f.MakeType132Header(0, 0);
    std::vector<std::vector<std::uint8_t>> made;
    for (int k = 0; k < count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/%05d.zc", k);
        const std::string path = folder + name;
        if (k >= kDistinct) {
            const auto& bytes = made[static_cast<std::size_t>(k % kDistinct)];
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            std::printf("%s\n", path.c_str());
            continue;
        }
        std::vector<std::int32_t> times{0};
        std::vector<std::uint8_t> statuses{2};
        while (static_cast<int>(times.size()) < points) {
            const std::int32_t interval =
                rng() % 400 == 0 ? 5000 + static_cast<int>(rng() % 40000) : 15 + static_cast<int>(rng() % 40);
            times.push_back(times.back() + interval);
            statuses.push_back(rng() % 100 == 0 ? 1 : 2);
        }
        f.SetPointCount(0);
        f.EnsurePointCapacity(static_cast<std::int64_t>(times.size()));
        std::copy(times.begin(), times.end(), f.GetTimeArray());
        std::copy(statuses.begin(), statuses.end(), f.GetStatusArray());
        f.SetPointCount(static_cast<int>(times.size()));
        if (!f.EncodeAll()) return 1;
        // A plain write: the files are scratch, no need for the safe writer's syncs.
        std::vector<std::uint8_t> bytes(f.GetImage(), f.GetImage() + f.GetHeaderLength());
        ZcFileHeader::WriteWord(bytes.data() + ZcFileHeader::kOffDataOffset, f.GetHeaderLength());
        bytes.insert(bytes.end(), f.GetImage() + f.GetDataPosition(),
                     f.GetImage() + f.GetDataPosition() + f.GetDataLength());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::printf("%s\n", path.c_str());
        made.push_back(std::move(bytes));
    }
    return 0;
}

// The record mix of bench_zca_read: each of eight channels in about half
// the records, 20..419 us apart.
int MakeZca(const std::string& path, double megabytes) {
    ZCAfile w;
    w.SetFileName(path);
    for (int i = 0; i < 8; ++i) w.AddChannel(ChannelData());
    if (w.Create() < 0) return 1;
    w.WriteRecordAtTime(VRT64(2022, 7, 1, 21, 0, 0, 0));
    std::uint8_t rec[ZCAfile::kMaxRecordBytes];
    std::uint32_t x = 1;
    for (std::int64_t i = 0;; ++i) {
        x = x * 1103515245u + 12345u;
        int len = 0;
        for (int ch = 1; ch <= 8; ++ch)
            if ((x >> (ch + 8)) & 1u) rec[len++] = static_cast<std::uint8_t>(0x80 | ch);
        if (len == 0) rec[len++] = 0x81;
        const std::int64_t delta = 20 + (x >> 20) % 400;
        std::int64_t d = delta;
        do {
            rec[len++] = static_cast<std::uint8_t>(d & 0x7F);
            d >>= 7;
        } while (d);
        w.AppendRecordBytes(rec, len, delta);
        if ((i & 0xFFFF) == 0 && w.GetPosition() >= megabytes * 1024 * 1024) break;
    }
    return w.CloseWrite() == 0 ? 0 : 1;
}

const bool kCheck = std::getenv("QW_CHECK") != nullptr;

int Read(const std::vector<std::string>& paths) {
    std::vector<char> buffer(1 << 20);
    std::int64_t bytes = 0;
    for (const auto& p : paths) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            std::fprintf(stderr, "zc_scan: cannot read %s\n", p.c_str());
            return 1;
        }
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += got;
        ::close(fd);
    }
    std::printf("read files %zu bytes %lld\n", paths.size(), static_cast<long long>(bytes));
    return 0;
}

int Load(const std::vector<std::string>& paths) {
    ViretaFile f;
    Sum sum;
    std::int64_t points = 0;
    for (const auto& p : paths) {
        if (!f.Load(p)) {
            std::fprintf(stderr, "zc_scan: %s", f.GetErrorText().c_str());
            return 1;
        }
        const int n = f.GetPointCount();
        points += n;
        sum.Add(n);
        if (!kCheck) continue;
        const std::int32_t* t = f.GetTimeArray();
        const std::uint8_t* s = f.GetStatusArray();
        const std::int32_t* fr = f.GetFrequencyArray();
        std::int64_t a = 0, b = 0, c = 0;
        for (int i = 0; i < n; ++i) {
            a = a * 31 + t[i];
            b = b * 31 + s[i];
            c = c * 31 + fr[i];
        }
        sum.Add(a);
        sum.Add(b);
        sum.Add(c);
    }
    std::printf("load files %zu points %lld sum %016llx\n", paths.size(), static_cast<long long>(points),
                static_cast<unsigned long long>(sum.h));
    return 0;
}

int LoadVyr(const std::vector<std::string>& paths) {
    vyrFile f;
    Sum sum;
    std::int64_t points = 0;
    for (const auto& p : paths) {
        const std::string folder = PathString::LocalFolderPart(p);
        const std::string name = PathString::LocalNamePart(p);
        if (f.LoadFile(folder, name) == 1) {
            std::fprintf(stderr, "zc_scan: %s", f.GetErrorText().c_str());
            return 1;
        }
        const int n = f.GetPointCount();
        points += n;
        sum.Add(n);
        if (!kCheck) continue;
        std::int64_t a = 0, b = 0, c = 0;
        for (int i = 0; i < n; ++i) {
            a = a * 31 + f.GetTime(i);
            b = b * 31 + f.GetStatus(i);
            c = c * 31 + f.GetAux(i);
        }
        sum.Add(a);
        sum.Add(b);
        sum.Add(c);
    }
    std::printf("vyr files %zu points %lld sum %016llx\n", paths.size(), static_cast<long long>(points),
                static_cast<unsigned long long>(sum.h));
    return 0;
}

struct FilterSums {
    Sum sum;
    std::int64_t calls = 0;
};

int FilterSink(VRfilterSlave* e, FilterSums* s) {
    const int n = e->GetSinkNdots();
    s->sum.Add(e->GetReleaseKind());
    s->sum.Add(n);
    s->sum.Add(e->GetSinkFirstColour());
    for (int k = 0; k < n; ++k) s->sum.AddByte(static_cast<std::uint8_t>(e->GetDotFlag(e->GetBufTail() + k)));
    if (e->IsSendingResult()) {
        const VRfilterResult& r = e->GetResult();
        ++s->calls;
        for (std::int64_t v :
             {std::int64_t{r.Passed}, std::int64_t{r.Fmin}, std::int64_t{r.Fmax}, std::int64_t{r.Fmean},
              std::int64_t{r.Fc}, std::int64_t{r.Sc}, std::int64_t{r.Dur}, std::int64_t{r.Qk}, std::int64_t{r.Qual}})
            s->sum.Add(v);
    }
    return 0;
}

// As the ZC view: the file's own frequencies go in with every interval.
int Filter(const std::string& spec, const std::vector<std::string>& paths) {
    ViretaFile f;
    VRfilterSlave engine;
    FilterSums sums;
    engine.SetResultCallback(&sums, &FilterSink);
    if (!engine.SetFilter(spec)) {
        std::fprintf(stderr, "zc_scan: cannot use filter %s\n", spec.c_str());
        return 1;
    }
    std::int64_t points = 0;
    for (const auto& p : paths) {
        if (!f.Load(p)) {
            std::fprintf(stderr, "zc_scan: %s", f.GetErrorText().c_str());
            return 1;
        }
        int d = 16;
        f.GetDivRatio(d);
        engine.init(d, f.GetStartTime(), 0, 0);
        engine.ResetRun(1, 1);
        const int n = f.GetPointCount();
        const std::int32_t* t = f.GetTimeArray();
        const std::uint8_t* st = f.GetStatusArray();
        const std::int32_t* fr = f.GetFrequencyArray();
        // In pieces, as the display feeds a recording.
        constexpr int kPiece = 1024;
        std::int32_t steps[kPiece], statuses[kPiece];
        for (int first = 0; first < n; first += kPiece) {
            const int m = std::min(kPiece, n - first);
            for (int k = 0; k < m; ++k) {
                const int i = first + k;
                steps[k] = t[i] - (i > 0 ? t[i - 1] : 0);
                statuses[k] = st[i];
            }
            engine.InputDots(m, steps, statuses, fr + first, first);
        }
        engine.InputData(-1, 0, 0);
        points += n;
    }
    std::printf("filter files %zu points %lld calls %lld sum %016llx\n", paths.size(), static_cast<long long>(points),
                static_cast<long long>(sums.calls), static_cast<unsigned long long>(sums.sum.h));
    return 0;
}

int Zca(const std::string& path) {
    ZCAfile f;
    f.SetFileName(path);
    if (f.Open() != 1) {
        std::fprintf(stderr, "zc_scan: cannot open %s\n", path.c_str());
        return 1;
    }
    std::int64_t records = 0, deltas = 0, channels = 0;
    for (std::int64_t d; (d = f.ReadRecord()) > 0;) {
        ++records;
        deltas += d;
        int len = 0;
        const std::uint8_t* list = f.GetRecordChannels(len);
        for (int i = 0; i < len; ++i) channels = channels * 31 + list[i];
    }
    std::printf("zca records %lld time %lld channels %016llx\n", static_cast<long long>(records),
                static_cast<long long>(deltas), static_cast<unsigned long long>(channels));
    return 0;
}

int Peak(const std::string& path) {
    ViretaFile f;
    if (!f.Load(path)) {
        std::fprintf(stderr, "zc_scan: %s", f.GetErrorText().c_str());
        return 1;
    }
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const double file = static_cast<double>(f.GetHeaderLength() + f.GetDataLength());
    const double peak = static_cast<double>(u.ru_maxrss) * 1024.0;
    std::printf("peak %.1f MiB for a file of %.1f MiB (%.1f x), %d points\n", peak / 1048576.0, file / 1048576.0,
                peak / file, f.GetPointCount());
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zc_scan make FOLDER COUNT [POINTS] | make-zca FILE MB | read LIST |\n"
                 "       load LIST | vyr LIST | filter SPEC LIST | zca FILE | peak FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string mode = argv[1];
    if (mode == "make" && argc >= 4) return Make(argv[2], std::atoi(argv[3]), argc >= 5 ? std::atoi(argv[4]) : 30000);
    if (mode == "make-zca" && argc >= 4) return MakeZca(argv[2], std::atof(argv[3]));
    if (mode == "read") return Read(ReadList(argv[2]));
    if (mode == "load") return Load(ReadList(argv[2]));
    if (mode == "vyr") return LoadVyr(ReadList(argv[2]));
    if (mode == "filter" && argc >= 4) return Filter(argv[2], ReadList(argv[3]));
    if (mode == "zca") return Zca(argv[2]);
    if (mode == "peak") return Peak(argv[2]);
    return Usage();
}
