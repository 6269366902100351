// The card download over a whole card data file: the copy, both passes,
// the GPS position texts, the sensor and weather dumps, the readings, the
// recording outputs (ZC, ZCA of the kind the input's size picks, WAV) and
// the final names, into a scratch output folder emptied for every input.
// fuzz-options: -max_len=8192
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "cardreader/CardDownload.h"
#include "cardreader/DownloadRecorder.h"

namespace {

struct Asker : DownloadAsker {
    int answer = kYes;
    int Ask(const std::string&, Buttons) override { return answer; }
    void Warn(const std::string&) override {}
    void Message(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string card = fuzz::WriteFile("DATA.DAT", data, size);
    const std::string out = fuzz::ScratchDir() + "out/";
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    std::filesystem::create_directories(out, ec);

    PontrixDlgValues v;
    v.filePath = card;
    v.batCallPath = out;
    v.timeZone = "1";
    v.doFolderPerNight = size % 2;
    Asker asker;
    asker.answer = size % 3 ? DownloadAsker::kYes : DownloadAsker::kNo;
    v.makeVireta = 1;
    v.makeZCA = 1;
    v.zcaType = static_cast<int>(size / 512 % 3);
    // A fresh recorder each time: no state runs from one input to the next.
    DownloadRecorder recorder;
    CardDownload download(v, asker, &recorder);
    std::atomic<int> stop{0};
    volatile std::size_t sink = download.Run(stop).size();

    // The position texts on their own, both versions.
    if (size >= 40) {
        char text[41] = {};
        for (int i = 0; i < 40; ++i) text[i] = static_cast<char>(data[i]);
        PositionText p;
        sink = sink + ParsePositionText(text, 1, p) + ParsePositionText(text, 2, p);
    }
    (void)sink;
    return 0;
}
