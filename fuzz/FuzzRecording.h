#pragma once
// A small ZC recording (written once per process by our own writer into
// the scratch folder) that the filter and scan targets run their filters
// over: three sweeps, a tone and short noise between them, at divide ratio 8.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "formats/ViretaFile.h"

namespace fuzz {

inline const char* RecordingName() { return "rec.zc"; }

inline void WriteRecordingOnce() {
    static const bool written = [] {
        ViretaFile w;
        bool ok = w.BeginIntervals(true, 8) == 1;
        auto add = [&](int interval, int status) { ok = ok && w.AppendInterval(interval, status) == 1; };
        auto noise = [&] {
            add(300, 1);
            add(700, 1);
            add(200, 1);
        };
        auto sweep = [&](int count, double first, double factor) {
            double v = first;
            for (int k = 0; k < count; ++k, v *= factor) add(static_cast<int>(std::lround(v)), 2);
        };
        for (int call = 0; call < 3; ++call) {
            noise();
            sweep(40, 45, 1.02 + 0.01 * call);
            add(50000, 2);
        }
        noise();
        for (int k = 0; k < 30; ++k) add(89, 2);
        add(20000, 2);
        noise();
        w.SetStartTime(VRT64(1'700'000'000'000'000));
        if (!ok || w.WriteRing(ScratchDir() + RecordingName()) != 1) {
            std::fprintf(stderr, "fuzz: cannot write the recording: %s\n", w.GetErrorText().c_str());
            std::abort();
        }
        return true;
    }();
    (void)written;
}

}  // namespace fuzz
