// Temperature and humidity files of the logger: columns mapped to sensors,
// first and last times, every record, and seeking to a time between them.
// fuzz-options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "formats/ViretaMoistrixFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("climate.txt", data, size);
    ViretaMoistrixFile file;
    file.SetPath(path);
    if (!file.OpenForRead()) return 0;
    const int n = file.GetSensorCount();
    auto values = [&] {
        file.GetTime();
        for (int i = 0; i <= n + 1; ++i) {
            file.GetTemperature(i);
            file.GetHumidity(i);
        }
    };
    values();
    const long limit = static_cast<long>(size) + 4;
    long records = 0;
    while (file.ReadRecord()) {
        fuzz::CheckSteps(++records, limit, "ViretaMoistrixFile::ReadRecord");
        values();
    }
    VRT64 middle;
    middle.Interpolate(file.GetFirstTime(), file.GetLastTime(), 0.5);
    if (file.SeekTime(middle)) values();
    file.SeekTime(file.GetLastTime());
    file.SeekTime(file.GetFirstTime());
    file.GetFoundPosition();
    return 0;
}
