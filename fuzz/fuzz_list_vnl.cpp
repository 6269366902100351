// List files (".vnl") of a batch scan: the header (kind, root and column
// lines), every record line, and zeroing a count in place as the file
// selector does when a mark is removed.
// fuzz-options: -max_len=8192
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "formats/VRfileVNL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteFile("list.vnl", data, size);
    const long limit = static_cast<long>(size) + 4;  // a record is at least one byte
    {
        VRfileVNL list;
        list.SetNotifier([](const std::string&) {});
        if (list.OpenListForRead(path)) {
            list.GetRootPath();
            for (int i = 0; i < list.GetFieldCount(); ++i) list.GetFieldName(i);
            long records = 0;
            while (list.ReadRecord() == 1) {
                fuzz::CheckSteps(++records, limit, "VRfileVNL::ReadRecord");
                list.GetPath();
                list.GetTime();
                for (int i = -1; i <= list.GetFieldCount(); ++i) list.GetFieldValue(i);
            }
        }
    }
    VRfileVNL list;
    list.SetNotifier([](const std::string&) {});
    if (list.OpenListForModify(path)) {
        long records = 0;
        while (list.ReadRecord() == 1) {
            fuzz::CheckSteps(++records, limit, "VRfileVNL::ReadRecord");
            list.ZeroFieldInPlace(static_cast<int>(records % (list.GetFieldCount() + 1)));
        }
    }
    return 0;
}
