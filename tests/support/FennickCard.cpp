/*
 * Builds the fixtures of a download test on disk: a card folder with a night's log, recordings and
 * a zero-filled data file, and a small imitation of the system's mount table and block device
 * tree. The recordings go through the program's own ZCA writer, with times computed from the spec,
 * so the same spec gives the same calls. Card writing stops at the first failure and passes its
 * text up; an empty string means success.
 */
#include "tests/support/FennickCard.h"

#include <filesystem>
#include <fstream>

#include "core/VRT64.h"
#include "formats/ChannelData.h"
#include "formats/ZCAfile.h"

namespace qwtest {
namespace {

namespace fs = std::filesystem;

bool WriteText(const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string WriteZca(const std::string& path, const VRT64& start, const FennickCardSpec& spec) {
    ZCAfile w;
    w.SetFileName(path);
    ChannelData ch;
    ch.SetDivisionRatio(8);
    w.AddChannel(ch);
    if (w.Create() != 0) return "cannot create " + path;
    // At divide ratio 8 a record every i us is 4e9 / i mHz.
    const auto interval = static_cast<std::int64_t>(4e6 / spec.callHz + 0.5);
    // At 82000 Hz the interval is 4e6 / 82000 = 48.8, rounded to 49 us, and a 30 ms call gets
    // 30000 / 49 = 612 records.
    const int dots = static_cast<int>(spec.callMs * 1000 / interval);
    w.WriteRecordAtTime(start);
    VRT64 t = start;
    for (int g = 0; g < spec.groups; ++g) {
        // Counted from start and not from the last call, so groups begin at 1 s, 11 s, 21 s
        // whatever the calls' length.
        t = start + std::int64_t(g * 10 + 1) * VRT64::Second;
        for (int call = 0; call < 4; ++call) {
            for (int i = 0; i < dots; ++i) {
                t = t + interval;
                w.WriteRecordAtTime(t);
            }
            t = t + std::int64_t(60'000);
            w.WriteRecordAtTime(t);
        }
    }
    w.WriteRecordAtTime(t + std::int64_t(10) * VRT64::Second);
    return w.CloseWrite() == 0 ? std::string() : "cannot write " + path;
}

}  // namespace

std::string WriteFennickCard(const std::string& root, const FennickCardSpec& spec) {
    const std::string log =
        "22:00:00,DATE,2024-05-01\r\n"
        "22:00:00,LOC,-33.5,151.2,25.0\r\n"
        "22:00:00,BATT,3712\r\n"
        "22:00:00,TEMP,2150\r\n"
        "22:00:00,LOG,Starting sampling,night\r\n"
        "23:40:00,LOG,Stopping sampling\r\n";
    if (!WriteText(root + "log/SN1001 2024-05-01.csv", log) ||
        !WriteText(root + "Batfile.dat", std::string(3 * 512, '\0')))
        return "cannot write the card's text files";
    const VRT64 night(2024, 5, 1, 22, 0, 0, 0);
    if (std::string e = WriteZca(root + "SN1001 2024-05-01.zca", night, spec); !e.empty()) return e;
    for (int k = 0; k < spec.extraZcaFiles; ++k) {
        // Days run from 02 to 28 and then repeat, so from k = 27 on a prefix such as "x27 " keeps
        // the names distinct. The start time below moves by the same number of days as the name.
        char name[64];
        std::snprintf(name, sizeof name, "SN1001 2024-05-%02d.zca", 2 + k % 27);
        const std::string path = root + (k < 27 ? std::string() : "x" + std::to_string(k) + " ") + name;
        if (std::string e = WriteZca(path, night + std::int64_t(1 + k % 27) * 86400 * VRT64::Second, spec); !e.empty())
            return e;
    }
    return std::string();
}

FakeMachine MountFolders(const std::string& machine, const std::vector<std::string>& folders, bool removable) {
    FakeMachine m{machine + "mountinfo", machine + "sys/block/"};
    std::string table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    WriteText(m.sysBlock + "sda/removable", "0\n");
    WriteText(m.sysBlock + "sda/dev", "8:0\n");
    WriteText(m.sysBlock + "sda/sda1/partition", "1\n");
    WriteText(m.sysBlock + "sda/sda1/dev", "8:1\n");
    // Each disk takes 16 minor numbers: the first folder is sdb at 8:16, the second sdc at 8:32.
    // The single letter reaches 'z' at 25 folders.
    int minor = 16;
    for (const std::string& f : folders) {
        const std::string disk = "sd" + std::string(1, static_cast<char>('b' + (minor - 16) / 16));
        const std::string numbers = "8:" + std::to_string(minor);
        WriteText(m.sysBlock + disk + "/removable", removable ? "1\n" : "0\n");
        WriteText(m.sysBlock + disk + "/dev", numbers + "\n");
        std::string point = f;
        while (point.size() > 1 && point.back() == '/') point.pop_back();
        std::string escaped;
        // A mount table separates its fields by spaces, so a space within a path is written as the
        // octal escape \040.
        for (char c : point) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        table += std::to_string(40 + minor) + " 22 " + numbers + " / " + escaped + " rw - vfat /dev/" + disk + " rw\n";
        minor += 16;
    }
    WriteText(m.mountInfo, table);
    return m;
}

}  // namespace qwtest
