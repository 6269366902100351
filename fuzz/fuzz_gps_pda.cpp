// Fuzz target for the readers of the GPS converter and the GPS file maker:
// the bytes as a handheld computer's GPS log (to GPSU text, to the
// spreadsheet table, and as a folder's "GPS.vrg" track in a GPX file) and
// as GPSU text (to Topo text). The files live in one scratch folder per
// process, removed at exit.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "positions/GPSconverter.h"
#include "positions/GpsFileMaker.h"
#include "positions/PdaRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string pda = fuzz::WriteFile("in.vrg", data, size);
    PdaRecordFile records;
    if (!records.Open(pda)) std::abort();
    PdaRecord r;
    std::size_t n = 0;
    while (records.Next(r) == 1) {
        ++n;
        (void)r.Time();
        (void)PdaRecord::FixText(r.fixKind);
    }
    if (n != size / PdaRecord::kSize || records.partialBytes != static_cast<int>(size % PdaRecord::kSize)) std::abort();

    // Each conversion replaces a whole file (flushed to disk): one of them
    // per input, chosen by the size, keeps the runs quick.
    GPSconverter c;
    switch (size % 4) {
    case 0:
        if (c.Run(GPSconverter::PdaInput, GPSconverter::GpsuOutput, pda, 10.0, 0) != 1) std::abort();
        break;
    case 1:
        if (c.Run(GPSconverter::PdaInput, GPSconverter::ExcelOutput, pda, -3.5, 1) != 1) std::abort();
        break;
    case 2: {
        const std::string gpsu = fuzz::WriteFile("in_GPSU.txt", data, size);
        if (c.Run(GPSconverter::GpsuInput, GPSconverter::TopoOutput, gpsu, 0, 0) != 1) std::abort();
        break;
    }
    default: {
        fuzz::WriteFile("GPS.vrg", data, size);
        GpsFileMaker maker;
        if (maker.Run(fuzz::ScratchDir(), 90) != GpsFileMaker::Done) std::abort();
        fuzz::RemoveFile("GPS.vrg");
    }
    }
    return 0;
}
