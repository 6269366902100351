// wav_to_zc: the WAV-to-ZC conversion as a whole process, so that it can be
// timed against `sox FILE -n stat` of the same file (bench.sh does that) and
// its outputs compared between two builds.
//
//   wav_to_zc [options] OUTFOLDER FILE...
//     -d         frequency-divided (default: full-spectrum)
//     -t T       threshold, 30000 = 100 % (default 3000; 32000 = per file)
//     -n N       division ratio (default 8)
//     -c 1       the right channel
//     -e E       time expansion (default 1)
//     -a         as an Auto run (ConvertAutoFile)
//     -o         as the dialog's Open Wave then Convert Wave
//   wav_to_zc make FILE MEGABYTES [DC]   write the benchmarks' recording
//
// Every file's ZC file goes into OUTFOLDER, named after the WAV. Errors go
// to standard error; the exit status is 1 when any file failed.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SweepRecording.h"
#include "tools/WaveToViretaConverter.h"

namespace {

struct Errors : WaveToViretaConverter::Reporter {
    int count = 0;
    void LogError(const std::string& text) override {
        ++count;
        std::fprintf(stderr, "wav_to_zc: %s\n", text.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "make") {
        const uint64_t bytes = std::strtoull(argv[3], nullptr, 10) << 20;
        return sweep::WriteRecording(argv[2], bytes, 7, argc > 4 ? std::atoi(argv[4]) : 0) ? 0 : 1;
    }
    Errors errors;
    std::atomic<int> cancel{0};
    WaveToViretaConverter conv(errors, cancel);
    conv.mode = WaveToViretaConverter::Mode::FullSpectrum;
    int threshold = 3000, ratio = 8;
    bool autoRun = false, dialog = false;
    for (int c; (c = ::getopt(argc, argv, "dt:n:c:e:ao")) != -1;) {
        switch (c) {
        case 'd': conv.mode = WaveToViretaConverter::Mode::FrequencyDivided; break;
        case 't': threshold = std::atoi(optarg); break;
        case 'n': ratio = std::atoi(optarg); break;
        case 'c': conv.channel = std::atoi(optarg); break;
        case 'e': conv.expansion = std::atof(optarg); break;
        case 'a': autoRun = true; break;
        case 'o': dialog = true; break;
        default: return 2;
        }
    }
    if (argc - optind < 2) {
        std::fprintf(stderr, "usage: wav_to_zc [-d] [-t T] [-n N] [-c 1] [-e E] [-a|-o] OUTFOLDER FILE...\n");
        return 2;
    }
    const std::string out = argv[optind];
    int failed = 0;
    for (int i = optind + 1; i < argc; ++i) {
        const std::string path = argv[i];
        bool ok;
        if (autoRun)
            ok = conv.ConvertAutoFile(path, out);
        else if (dialog)
            ok = conv.LoadWave(path) && conv.RemoveDc() && conv.ComputeAutoThreshold() &&
                 conv.ConvertLoadedWave(out, threshold, ratio, 1);
        else
            ok = conv.ConvertTreeFile(path, out, threshold, ratio, 1);
        if (!ok) {
            ++failed;
            if (!errors.count) std::fprintf(stderr, "wav_to_zc: %s not converted\n", path.c_str());
        }
        errors.count = 0;
    }
    return failed ? 1 : 0;
}
