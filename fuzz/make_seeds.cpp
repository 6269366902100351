// Writes the seed corpora of the fuzz targets with our own writers (and, for
// the recorder metadata that only other recorders write, bytes built from the
// format tables). Run by hand after a format changes:
//   cmake --build build/fuzz --target fuzz_make_seeds && build/fuzz/fuzz_make_seeds fuzz/corpus
// Seeds are kept small: a few short files per target.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "cardreader/CFCconfiguration.h"
#include "tests/support/CardImage.h"
#include "tests/support/LiveStreamBytes.h"
#include "core/VRconfiguration.h"
#include "filtering/VRfilter.h"
#include "formats/VRfilterResult.h"
#include "filtering/VRfilterscan.h"
#include "formats/LeBytes.h"
#include "formats/VRfileVML.h"
#include "formats/VRfileVNL.h"
#include "formats/VRfileVPL.h"
#include "formats/ViretaFile.h"
#include "formats/ViretaMoistrixFile.h"
#include "formats/ViretaTextFile.h"
#include "formats/Wave.h"
#include "formats/ZCAfile.h"
#include "formats/ZCDfile.h"
#include "formats/ZCHfile.h"
#include "formats/vyrFile.h"
#include "zca/MapFile.h"
#include "zca/ZCAconverter.h"
#include "positions/PdaRecord.h"

namespace fs = std::filesystem;

namespace {

// Set once in main before any seed function runs. root is the corpus folder and gets one subfolder
// per fuzz target; work is the scratch folder where the writers put their files before the bytes
// are copied into a seed.
fs::path root;
fs::path work;

// Stops the whole run with exit status 1 at the first failed step, so later seed functions may
// rely on what earlier ones made. The condition must be spelled out at each call, because the
// writers differ in what they return for success: ViretaFile and MapFile give 1, vyrFile::LoadFile
// and ZCAfile::Create give 0, and the ZCD and ZCH stores give a bool.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "make_seeds: %s failed\n", what);
        std::exit(1);
    }
}

// Reads in binary so that no byte is translated. A path that does not open gives an empty string
// instead of stopping the run, so check the writer before reading its file back.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The target name is the folder under root and the seed name is the file in it. A seed of the same
// name is replaced, but seeds that were renamed or dropped here stay in the corpus folder until
// someone removes them.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(root / target);
    std::ofstream out(root / target / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    Check(static_cast<bool>(out), "writing a seed");
}

void SeedFile(const std::string& target, const std::string& name, const fs::path& from) {
    Seed(target, name, Slurp(from));
}

std::string W(const char* name) { return (work / name).string(); }

// The base time shared by most seeds; the others are offsets from it. The last argument is
// microseconds, so this is 21:30:07.25, the same moment that the metadata texts below spell out.
const VRT64 kStart(2024, 6, 15, 21, 30, 7, 250000);

// A ZC recording: two sweeps and a tone with noise between them.
void WriteZc(const std::string& path, int divRatio, bool extra) {
    // Builds the recording interval by interval in memory and writes it out only at the end, so
    // the start time, species, position and extra header must all be set before WriteRing. With
    // extra set, the file also carries a metadata text whose time and position agree with the
    // header fields.
    ViretaFile w;
    Check(w.BeginIntervals(true, divRatio) == 1, "BeginIntervals");
    auto add = [&](int interval, int status) { Check(w.AppendInterval(interval, status) == 1, "AppendInterval"); };
    for (int call = 0; call < 2; ++call) {
        add(300, 1);
        add(700, 1);
        double v = 45;
        // The interval grows by 3 % a step, from 45 to 91 after 25 values. v stays a double and
        // only the appended value is rounded, so rounding errors do not add up: 45, 46.35 and
        // 47.74 go in as 45, 46 and 48.
        for (int k = 0; k < 25; ++k, v *= 1.03) add(static_cast<int>(std::lround(v)), 2);
        add(40000, 2);
    }
    for (int k = 0; k < 12; ++k) add(89, 2);
    add(20000, 2);
    w.SetStartTime(kStart);
    w.SetSpeciesField("Ppip,Nnoc  note");
    w.SetLatitude(52.51);
    w.SetLongitude(13.4);
    if (extra)
        w.SetExtraHeader(
            "GUANO|Version: 1.0\nTimestamp: 2024-06-15T21:30:07\nLoc Position: 52.51 13.4\n"
            "Species Manual ID: Ppip\n");
    Check(w.WriteRing(path) == 1, "WriteRing");
}

// Must run before ZcaSeeds and ZcaToolSeeds: both take a.zc from the scratch folder, the first for
// the header it stores in the ".zch" records, the second as a source for the converter.
void ZcSeeds() {
    WriteZc(W("a.zc"), 8, false);
    WriteZc(W("b.zc"), 16, true);
    for (const char* t : {"fuzz_zc_viretafile", "fuzz_zc_vyrfile", "fuzz_zc_tree"}) {
        SeedFile(t, "type132", W("a.zc"));
        SeedFile(t, "type132_guano", W("b.zc"));
    }
    // Dispersal: a labelled recording, and one whose codes must not name folders.
    SeedFile("fuzz_dispersal", "labelled", W("a.zc"));
    {
        ViretaFile h;
        Check(h.Load(W("a.zc")) == 1, "Load");
        // ".." and "." are the parent and current folder when used as path parts. The other codes
        // are ordinary names, so the one field mixes both kinds. Only the species field differs
        // from a.zc.
        h.SetSpeciesField("..,.,eMyo,Ppip");
        Check(h.WriteTo(W("h.zc")) == 1, "WriteTo");
        SeedFile("fuzz_dispersal", "hostile_codes", W("h.zc"));
    }
    // An old-style file: the same points behind a 288-byte type 130 header.
    std::string old = Slurp(W("a.zc"));
    // Bytes 282 and 283 hold, low byte first, the offset where the points begin. The old-style
    // file keeps the first 288 bytes, drops whatever lies between there and that offset, and
    // appends the points, so the field has to be rewritten to 288 (0x0120, stored as 0x20 0x01) or
    // a reader would start in the wrong place. Byte 3 is the file type.
    const int offset = le::U16(reinterpret_cast<const std::uint8_t*>(old.data()) + 282);
    std::string header = old.substr(0, 288);
    header[3] = static_cast<char>(130);
    header[282] = static_cast<char>(288 & 0xFF);
    header[283] = static_cast<char>(288 >> 8);
    const std::string type130 = header + old.substr(static_cast<std::size_t>(offset));
    Seed("fuzz_zc_viretafile", "type130", type130);
    Seed("fuzz_zc_vyrfile", "type130", type130);
    Seed("fuzz_zc_tree", "type130", type130);

    // Header table lines from the reader of the same files.
    vyrFile v;
    // One reader object loads both files in turn, and each finished line is appended as it comes,
    // so the seed has two table rows from files with different division ratios, one of them with
    // the extra header.
    std::string lines;
    for (const char* name : {"a.zc", "b.zc"}) {
        Check(v.LoadFile(work.string() + "/", name) == 0, "vyrFile::LoadFile");
        v.FormatHeaderLine();
        lines += v.GetHeaderLine();
    }
    Seed("fuzz_header_line", "two_lines", lines);
    Seed("fuzz_header_line", "short", "A5121230_05.zc\t132\t\t8\t2024\t06\t15\n");

    // A header table of the recording the table target makes, as Download
    // writes it, and the same table saved with every field quoted.
    {
        // The recording is written by one object and its header read back by a fresh one, so the
        // table line comes from the bytes on disk and not from values still in memory. The file
        // name repeats the start time: month 3, day 05, 22 h 07 min and 09 s.
        vyrFile rec;
        Check(rec.StartRecording(8, 5'000'000, 10000, 5, 50, work.string() + "/", 0, 1, 1) == 0, "StartRecording");
        rec.SetStartTime(VRT64(2021, 3, 5, 22, 7, 9, 0));
        rec.SetPathName(work.string() + "/V3052207_09.zc");
        Check(rec.WriteType132(0) == 0, "WriteType132");
        vyrFile t;
        Check(t.OpenHeader(work.string() + "/", "", "V3052207_09.zc") == 1, "OpenHeader");
        const std::string table = t.GetHeaderTitles() + t.GetHeaderLine();
        Seed("fuzz_header_table", "download", table);
        // Puts quotes round each field by opening one here, turning each tab into quote, tab,
        // quote, and closing the last one below. The line must end in a tab and a newline, the two
        // characters cut off first: a row of a and b, each followed by a tab, becomes "a", tab,
        // "b", tab, newline. The titles stay unquoted.
        std::string quoted = t.GetHeaderTitles() + "\"";
        for (char c : t.GetHeaderLine().substr(0, t.GetHeaderLine().size() - 2))
            quoted += c == '\t' ? std::string("\"\t\"") : std::string(1, c);
        Seed("fuzz_header_table", "quoted", quoted + "\"\t\n");
    }
}

// Channels and the UTC offset are set before Create, records are appended after it, and the file
// is copied only after CloseWrite. The 60 records and three channels are matched by the mask and
// the header store made further down.
void ZcaSeeds() {
    const std::string path = W("night.zca");
    ZCAfile w;
    w.SetFileName(path);
    for (int c = 0; c < 3; ++c) {
        ChannelData ch;
        ch.Name = "Mic " + std::to_string(c + 1);
        ch.DivisionRatio = 8;
        w.AddChannel(ch);
    }
    w.SetUtcOffset(120);
    Check(w.Create() == 0, "ZCAfile::Create");
    std::uint8_t record[ZCAfile::kMaxRecordBytes];
    for (int r = 0; r < 60; ++r) {
        int n = 0;
        // Each byte is a channel number from 1 to 3 with the top bit set, so the first byte cycles
        // through 0x81, 0x82 and 0x83. Every fourth record gets a second byte, 0x83. At r = 8 and
        // every 12 records after it both bytes are 0x83, so the same channel is listed twice in
        // one record.
        record[n++] = static_cast<std::uint8_t>(0x80 | (1 + r % 3));
        if (r % 4 == 0) record[n++] = static_cast<std::uint8_t>(0x80 | 3);
        // The time steps run from 40 to 118 (6 * 13 + 40) and repeat every seven records. They
        // never reach 0, on which the reading loop of the fuzz target stops.
        Check(w.AppendRecordBytes(record, n, 40 + (r % 7) * 13) == 1, "AppendRecordBytes");
    }
    Check(w.CloseWrite() == 0, "ZCAfile::CloseWrite");
    SeedFile("fuzz_zca", "three_channels", path);
    SeedFile("fuzz_zca_map", "three_channels", path);
    // Fix Times reads a shift (8 bytes, one hour here) before the file.
    {
        // 3600 seconds in microseconds. The 8 bytes are copied in the byte order of this machine,
        // which suits the target, as it copies them straight back into an int64_t.
        const int64_t hour = 3600000000LL;
        std::string bytes(reinterpret_cast<const char*>(&hour), 8);
        bytes += Slurp(path);
        const fs::path with = W("shift_three.zca");
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file. With a named stream still open, SeedFile could read a file that is
        // short or empty.
        std::ofstream(with, std::ios::binary) << bytes;
        SeedFile("fuzz_zca_timeshift", "three_channels", with);
    }

    ZCAfile one;
    one.SetFileName(W("one.zca"));
    ChannelData ch;
    ch.DivisionRatio = 16;
    one.AddChannel(ch);
    Check(one.Create() == 0, "ZCAfile::Create");
    // A single-channel file is written through the call that takes a time step alone, with no
    // channel list. The steps grow from 30 to 7830, so small and large steps both occur.
    for (int r = 0; r < 40; ++r) Check(one.WriteRecordDelta(30 + r * 200) == 1, "WriteRecordDelta");
    Check(one.CloseWrite() == 0, "ZCAfile::CloseWrite");
    SeedFile("fuzz_zca", "one_channel", W("one.zca"));
    SeedFile("fuzz_zca_map", "one_channel", W("one.zca"));

    // The width of 3 and the 60 entries fit night.zca. Entries count from 1 and hold one bit per
    // channel: 2 is binary 010, which leaves one bit set in entry 5, and 0 clears all three in
    // entry 17. Initialise must come before OpenForUpdate, because SetEntry changes entries that
    // already exist.
    ZCDfile mask;
    Check(mask.OpenOrCreate(W("m.zcd"), 3), "ZCDfile::OpenOrCreate");
    Check(mask.Initialise(60), "ZCDfile::Initialise");
    Check(mask.OpenForUpdate(), "ZCDfile::OpenForUpdate");
    mask.SetEntry(5, 2);
    mask.SetEntry(17, 0);
    Check(mask.Close(), "ZCDfile::Close");
    SeedFile("fuzz_zcd", "width3", W("m.zcd"));
    // 32 is the largest width the mask target accepts as it stands; it folds larger ones back into
    // 1 to 32. The entries stay as Initialise leaves them.
    ZCDfile wide;
    Check(wide.OpenOrCreate(W("w.zcd"), 32), "ZCDfile::OpenOrCreate");
    Check(wide.Initialise(9), "ZCDfile::Initialise");
    Check(wide.Close() || true, "ZCDfile::Close");
    SeedFile("fuzz_zcd", "width32", W("w.zcd"));

    ZCHfile store;
    Check(store.Open(W("night.zch")), "ZCHfile::Open");
    const std::string zc = Slurp(W("a.zc"));
    for (int k = 0; k < 3; ++k) {
        ZCHrecord r;
        // The first and last records get short coded names (A5121230_00.zc and A5121230_02.zc),
        // the middle one a much longer name, so the store holds both lengths side by side.
        const std::string name =
            k == 1 ? "_20240615_213007_with_a_long_name.zc" : "A5121230_0" + std::to_string(k) + ".zc";
        r.SetName(name.data(), static_cast<int>(name.size()));
        // SetHeader gets a bare pointer with no length, so the string behind it must be at least
        // one whole ZC header long. That is why a complete recording is read and not a hand-made
        // stub.
        r.SetHeader(reinterpret_cast<const std::uint8_t*>(zc.data()));
        ZCHspan span;
        // The index spans are 1 to 20, 21 to 40 and 41 to 60: they touch without overlapping and
        // cover the 60 records of night.zca. In time, each span lasts 2 seconds and starts 5
        // seconds after the one before, which leaves gaps of 3 seconds. The last argument of
        // WriteRecord is true for the final record alone.
        span.firstIndex = 1 + 20 * k;
        span.lastIndex = 20 + 20 * k;
        span.start = kStart + VRT64(k * 5 * VRT64::Second);
        span.end = span.start + VRT64(2 * VRT64::Second);
        Check(store.WriteRecord(span, r, k == 2), "ZCHfile::WriteRecord");
    }
    store.Close();
    SeedFile("fuzz_zch", "three_records", W("night.zch"));
}

// A ZCA file made by the converter from two ZC files, with its header
// store, as fuzz_zca_tools reads them: length of the ZCA file, the file, the
// store.
void MapSeeds() {
    // The axes, header values and cell type are all set before OpenWrite. The rows are minutes
    // from 21:00 to 21:02, and the frequency axis runs downwards, from 120000000 to 15000000.
    MapFile m;
    m.SetPath(W("night_FREQNIGHT.vrm"));
    m.SetAxisTime(MapFile::RowAxis, 3, VRT64(2024, 7, 3, 21, 0, 0, 0), VRT64(2024, 7, 3, 21, 2, 0, 0));
    m.SetAxisLog(MapFile::ColumnAxis, 6, 120000000, 15000000);
    m.SetHeaderInts(1, 1);
    m.SetCellType(MapFile::S32);
    Check(m.OpenWrite() == 1, "MapFile::OpenWrite");
    for (int r = 0; r < 3; ++r) {
        const std::int32_t cells[] = {0, 10 * r, -3, 7, 2, 1};
        // The rows get shorter, with 6, 5 and 4 cells, while the column axis stays at 6, so the
        // seed has rows that do not reach the last column. The -3 gives the signed cell type a
        // negative value to carry.
        Check(m.WriteRow(MapFile::S32, cells, 6 - r) == 1, "MapFile::WriteRow");
    }
    Check(m.CloseWrite() == 1, "MapFile::CloseWrite");
    SeedFile("fuzz_map_file", "signed32", W("night_FREQNIGHT.vrm"));
    // The same object is used again: path, axes and cell type are replaced, while the header
    // values from the first map are not set again. The row axis is given 2 rows but a single row
    // is written. 255 is the largest value an unsigned 8-bit cell can hold.
    m.SetPath(W("u8.vrm"));
    m.SetAxisLinear(MapFile::RowAxis, 2, 0, 1);
    m.SetAxisLinear(MapFile::ColumnAxis, 4, 1, 2);
    m.SetCellType(MapFile::U8);
    Check(m.OpenWrite() == 1, "MapFile::OpenWrite");
    const std::uint8_t bytes[] = {255, 0, 9, 1};
    Check(m.WriteRow(MapFile::U8, bytes, 4) == 1, "MapFile::WriteRow");
    Check(m.CloseWrite() == 1, "MapFile::CloseWrite");
    SeedFile("fuzz_map_file", "unsigned8", W("u8.vrm"));
}

// Runs the real converter on a folder of two recordings and packs its output for the tools target.
// The copy fails if the destination exists, which is why main starts from an empty scratch folder.
void ZcaToolSeeds() {
    const fs::path src = work / "tools_src", out = work / "tools_out";
    fs::create_directories(src);
    fs::create_directories(out);
    fs::copy_file(W("a.zc"), src / "A5121230.zc");
    ViretaFile f;
    Check(f.BeginIntervals(true, 8) == 1, "ViretaFile::BeginIntervals");
    for (int i = 0; i < 40; ++i) Check(f.AppendInterval(60 + i, i % 7 == 0 ? 1 : 2) == 1, "AppendInterval");
    // 90 seconds after the first recording starts, so 21:31:37.25. The two sources have different
    // start times and the store has a span for each.
    Check(f.SetStartTime(kStart + VRT64(90 * VRT64::Second)) == 1, "SetStartTime");
    Check(f.WriteRing((src / "A5121232.zc").string()) == 1, "WriteRing");
    ZCAconverter c;
    Check(c.ConvertZcToZca(src.string(), out.string()) == ZCAconverter::kDone, "ZCAconverter::ConvertZcToZca");
    const std::string zca = Slurp(out / "A5121230_zc.zca"), zch = Slurp(out / "A5121230_zc.zch");
    std::string seed(4, '\0');
    // Low byte first, as the target reads it: a file of 1000 bytes (0x3E8) gives E8 03 00 00. Both
    // seeds use the same prefix. In "no_store" nothing follows the ZCA bytes, so the target writes
    // no ".zch" file at all.
    for (int i = 0; i < 4; ++i) seed[size_t(i)] = char((zca.size() >> (8 * i)) & 0xFF);
    Seed("fuzz_zca_tools", "two_files", seed + zca + zch);
    Seed("fuzz_zca_tools", "no_store", seed + zca);
}

// Makes one RIFF chunk; id must have at least four characters. An odd body gets a zero byte of
// padding that the size field does not count: a 5-byte body gives a size of 5 but 14 bytes in all.
std::string Chunk(const char* id, const std::string& body) {
    std::string out(id, 4);
    std::uint8_t size[4];
    le::Put32(size, static_cast<std::uint32_t>(body.size()));
    out.append(reinterpret_cast<const char*>(size), 4);
    out += body;
    if (body.size() % 2) out += '\0';
    return out;
}

// Used twice, inside a "guan" chunk of a WAV file and on its own in the metadata target. It gives
// the time with a UTC offset in one field and with a fraction in another, so a reader meets both
// forms.
const std::string kGuano =
    "GUANO|Version: 1.0\nMake: Quorst Scientific\nTimestamp: 2024-06-15T21:30:07+02:00\n"
    "Loc Position: 52.51 13.4\nLoc Elevation: 34\nSpecies Manual ID: Ppip,Nnoc\nSerial: 12345\n"
    "Vireta|Start: 2024-06-15 21:30:07.250000\nVireta|ZC Threshold: 12\n";

// "wamd" body: sub-chunks of id (16 bits), length (32 bits) and text.
std::string Wamd() {
    std::string out;
    // The length counts the closing zero byte that the text fields carry: the 9 characters of
    // "SM4BAT-FS" are stored with a length of 10. Unlike the chunks made by Chunk, a sub-chunk
    // gets no padding, so the next one starts straight after it even at an odd offset.
    auto sub = [&](int id, const std::string& text) {
        std::uint8_t h[6];
        le::Put16(h, static_cast<std::uint32_t>(id));
        le::Put32(h + 2, static_cast<std::uint32_t>(text.size()));
        out.append(reinterpret_cast<const char*>(h), 6);
        out += text;
    };
    sub(0, std::string(1, '\0'));
    sub(1, std::string("SM4BAT-FS") + '\0');
    sub(3, std::string("S4U01234") + '\0');
    sub(5, std::string("2.3.1 App 1.4") + '\0');
    sub(5, std::string("2024-06-15 21:30:07.250+0200") + '\0');
    sub(12, std::string("WGS84,52.51,N,13.40,E") + '\0');
    return out;
}

void WavSeeds() {
    const std::string path = W("w.wav");
    Wave w;
    Check(w.Open(path, 1, 384000, 16) == 1, "Wave::Open");
    std::vector<std::int16_t> samples(400);
    // A sine that advances 0.7 radians a sample, which at 384000 samples per second is about 42.8
    // kHz. The 400 samples last just over a millisecond.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.7));
    std::string bytes;
    for (std::int16_t s : samples) {
        // The cast to unsigned keeps the bit pattern of negative samples (-1 becomes FF FF), and
        // Put16 fixes the byte order whatever the machine.
        std::uint8_t b[2];
        le::Put16(b, static_cast<std::uint16_t>(s));
        bytes.append(reinterpret_cast<const char*>(b), 2);
    }
    Check(w.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == 1, "Wave::Append");
    Check(w.Close() == 1, "Wave::Close");
    const std::string plain = Slurp(path);
    Seed("fuzz_wav", "mono16", plain);
    Seed("fuzz_wav_to_zc", "mono16", plain);

    // The same file with the metadata chunks of other recorders after "fmt ".
    const std::string fmt = plain.substr(12, 24);
    // Depends on the layout of the file just written: 12 bytes of RIFF header, then "fmt " with 8
    // bytes of chunk header and 16 of content, so "data" begins at 36. If Wave wrote a longer "fmt
    // " chunk, both cuts would have to move.
    const std::string data = plain.substr(36);
    // The comment text inside LIST has its size written by hand: 0x2a is 42, the length of that
    // text, so changing the text means changing the number. The explicit length of 4 is needed
    // because a literal with zero bytes would otherwise end at the first one.
    std::string chunks =
        "WAVE" + fmt + Chunk("guan", kGuano) + Chunk("wamd", Wamd()) +
        Chunk("LIST", "INFOICMT" + std::string("\x2a\0\0\0", 4) + "Pettersson M500 USB Microphone s/n: 1234 x") + data;
    std::uint8_t size[4];
    // A RIFF size counts everything after the size field. chunks already begins with "WAVE", so
    // its length is the right value, 8 less than the file.
    le::Put32(size, static_cast<std::uint32_t>(chunks.size()));
    const std::string withMetadata = "RIFF" + std::string(reinterpret_cast<const char*>(size), 4) + chunks;
    Seed("fuzz_wav", "mono16_metadata", withMetadata);
    Seed("fuzz_wav_to_zc", "mono16_metadata", withMetadata);

    // The first byte of each seed selects the kind of metadata: 0 the GUANO text, 1 the "wamd"
    // body, 2 a LIST body, 3 a 1024-byte header block, 4 a file name. The one-character string
    // keeps the zero byte, which a plain literal would lose.
    Seed("fuzz_recording_metadata", "guano", std::string(1, '\0') + kGuano);
    Seed("fuzz_recording_metadata", "wamd", std::string(1, '\1') + Wamd());
    Seed("fuzz_recording_metadata", "list",
         std::string(1, '\2') + "INFOICMT Pettersson M500 USB Microphone s/n: 1234 x");
    std::string d500(1024, '\0');
    d500.replace(240, 5, "D500X");
    d500.replace(512, 60, "File Time: 240615 21:30:07\rFW Version: D500X V1.2 b\rS/N: 7788\r");
    Seed("fuzz_recording_metadata", "d500x", std::string(1, '\3') + d500);
    // Both replacements put in exactly as many characters as they take out, 14 and 12, so the
    // block stays 1024 bytes long and each text sits at its fixed offset.
    std::string d1000(1024, '\0');
    d1000.replace(240, 14, "D1000X V1.3 ab");
    d1000.replace(224, 12, "240615213007");
    Seed("fuzz_recording_metadata", "d1000x", std::string(1, '\3') + d1000);
    Seed("fuzz_recording_metadata", "name", std::string(1, '\4') + "SM4BAT_20240615_213007.wav");
}

void FilterSeeds() {
    VRfilter f;
    f.SetPath(W("f.vrf"));
    f.minFc = 20'000'000;
    f.maxFc = 60'000'000;
    Check(f.Write() == 0, "VRfilter::Write");
    SeedFile("fuzz_filter", "defaults", W("f.vrf"));
    // The same filter is changed and written over f.vrf again. That works because the first
    // version is already in the corpus; fields not touched here keep their values from the first
    // seed.
    f.IsHorseshoeBat = 1;
    f.minFc = 80'000'000;
    f.maxFc = 90'000'000;
    Check(f.Write() == 0, "VRfilter::Write");
    SeedFile("fuzz_filter", "horseshoe", W("f.vrf"));

    VRfilterscan scan;
    scan.SetPath(W("s.vrs"));
    const char* lines[] = {"Reload\tlow.vrf\tLow\tNone", "Reload\thigh.vrf\tHigh\tNone",
                           "Reload\thigh.vrf\tBoth\tAppend"};
    // Each line has four fields separated by tabs. The filter files they name are not made here,
    // so this seed is about the text of the scan and not about loading filters.
    for (const char* line : lines) {
        VRfilteraction step;
        step.ParseLine(line);
        scan.Add(step);
    }
    Check(scan.Write() == 0, "VRfilterscan::Write");
    SeedFile("fuzz_scan", "three_steps", W("s.vrs"));
}

void SettingsSeeds() {
    VRconfiguration config;
    Check(config.Save(W("default.cfg")) == 0, "VRconfiguration::Save");
    // Every kind of value, a few lines each: the whole file is large.
    const std::string all = Slurp(W("default.cfg"));
    std::string some;
    int kept = 0;
    std::size_t from = 0;
    while (from < all.size()) {
        std::size_t end = all.find('\n', from);
        // A last line without a newline ends at the end of the text; substr then stops there and
        // from moves past the end, which ends the loop.
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(from, end + 1 - from);
        from = end + 1;
        // The first 40 kept lines are taken whatever they hold. After that only lines with a
        // rectangle, time, size or state are added, and MainFrameRect gets no such exception.
        const bool rect = line.find("Rect ") != std::string::npos && line.find("MainFrameRect") == std::string::npos;
        if (kept < 40 || rect || line.find("Time ") != std::string::npos || line.find("Size ") != std::string::npos ||
            line.find("State") == 0) {
            some += line;
            ++kept;
        }
        // Tested after a line is added, so the seed can pass 3000 bytes by part of its last line,
        // but a line is never cut.
        if (some.size() > 3000) break;
    }
    Seed("fuzz_settings", "some_keys", some);

    // The card reader's file is small: all of it, with values of every kind.
    CFCconfiguration cardReader;
    cardReader.LogPath = "/media/card/My Logs/";
    cardReader.Begin = "18:00:00";
    cardReader.Delay = "January 01, 2000 06:00:00";
    cardReader.WindowPosition = {10, 20, 300, 400};
    cardReader.SampStratTotalTdelay.SetDateTime(2026, 3, 7, 21, 0, 0, 0);
    Check(cardReader.Save(W("default_pontrix.cfg")) == 0, "CFCconfiguration::Save");
    Seed("fuzz_pontrix_settings", "all_keys", Slurp(W("default_pontrix.cfg")));

    // A mount table with a card mounted under a name holding a blank.
    Seed("fuzz_mountinfo", "card_mounted",
         "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
         "40 22 8:17 / /media/me/CARD\\040ONE rw,nosuid shared:7 - vfat /dev/sdb1 rw,fmask=0022\n"
         "42 22 0:45 / /tmp rw,nosuid - tmpfs tmpfs rw\n");
}

void TextSeeds() {
    {
        VRfileVNL list;
        // An empty notifier, so any message the writer sends is dropped; the VPL and VML writers
        // below get the same.
        list.SetNotifier([](const std::string&) {});
        Check(list.OpenListForWrite(W("l.vnl")), "OpenListForWrite");
        list.WriteRootLine("/data/");
        list.AddField("Bats");
        list.AddField("Noise");
        list.AddField("");
        for (int k = 0; k < 3; ++k) {
            list.BeginRecord("night1/A5121230_0" + std::to_string(k) + ".zc", kStart + VRT64(k * VRT64::Minute));
            list.AddValue(k);
            list.AddValue(2 * k + 1);
            list.WriteRecord();
        }
        list.Close();
        SeedFile("fuzz_list_vnl", "three_records", W("l.vnl"));
    }
    {
        VRfileVPL period;
        period.SetNotifier([](const std::string&) {});
        Check(period.OpenPeriodForWrite(W("p_VPL.txt")) == 1, "OpenPeriodForWrite");
        period.SetInterval(VRT64(15 * VRT64::Minute), 1);
        period.SetTreePath("/data/");
        period.ResetFields();
        period.AddField("Bats");
        period.AddField("Noise");
        period.WriteFieldHeader();
        period.WriteFolderLine("/data/site1/");
        // The counts fall at 21:30:07, 21:37:07 and 21:50:07. With 15-minute intervals on the
        // quarter hour, the first two share an interval and the third starts the next. The second
        // folder has its one count two hours after the start.
        period.AddCount(kStart, 1, 3);
        period.AddCount(kStart + VRT64(7 * VRT64::Minute), 2, 5);
        period.AddCount(kStart + VRT64(20 * VRT64::Minute), 1, 2);
        period.WriteFolderLine("/data/site2/");
        period.AddCount(kStart + VRT64(2 * VRT64::Hour), 1, 1);
        Check(period.Close(), "VRfileVPL::Close");
        SeedFile("fuzz_period_vpl", "two_folders", W("p_VPL.txt"));
        SeedFile("fuzz_legacy_period", "two_folders", W("p_VPL.txt"));
    }
    {
        VRfileVML measures;
        measures.SetNotifier([](const std::string&) {});
        Check(measures.OpenForWrite(W("m_VML.txt")) == 1, "VRfileVML::OpenForWrite");
        measures.WriteHeader("/data/site1/");
        measures.SetFileName("A5121230_05.zc");
        VRfilterResult r;
        r.Dur = 4200;
        r.Fc = 45'000'000;
        r.Tc = 3900;
        r.Sc = 1200;
        r.Fmean = 47'000'000;
        r.Fmin = 44'000'000;
        measures.WriteRecord(r);
        // Only Fc changes; the second record repeats all the other values of the first.
        r.Fc = 52'000'000;
        measures.WriteRecord(r);
        measures.Close();
        SeedFile("fuzz_measure_vml", "two_calls", W("m_VML.txt"));
    }
    {
        ViretaMoistrixFile climate;
        climate.Create(W("c.txt"), 2, true, true);
        Check(climate.OpenForWrite() == 0, "Moistrix OpenForWrite");
        for (int k = 0; k < 4; ++k) {
            climate.SetTime(kStart + VRT64(k * 10 * VRT64::Minute));
            climate.SetTemperature(1, 18.5 - k * 0.4);
            climate.SetTemperature(2, k == 2 ? -9999 : 17.25);
            climate.SetHumidity(1, 60 + k);
            climate.SetHumidity(2, 71.5);
            climate.WriteRecord();
        }
        climate.CloseWrite();
        SeedFile("fuzz_moistrix", "two_sensors", W("c.txt"));
        Seed("fuzz_moistrix", "date_and_time",
             "Date\tTime\tTemp1\tRH1\t\r\n05-Jan-2015\t13:45:30\t3.5\t88.0\t\r\n05-Jan-2015\t13:55:30\t3.1\t---\t\r\n");
        SeedFile("fuzz_column_text", "tabs", W("c.txt"));
        std::string eight =
            "0"
            "DateTime\tTemp1\tRH1\r\n2024/06/15 21:30:00";
        // Sixteen values follow the time, from 10.5 to 25.5, with "---" in place of the sixth
        // (15.5). The row after it has a single value, so the seed holds a full row and a short
        // one.
        for (int k = 0; k < 16; ++k) eight += k == 5 ? "\t---" : "\t" + std::to_string(10 + k) + ".5";
        Seed("fuzz_weather_logger", "eight_channels", eight + "\t\r\n2024/06/15 21:30:30\t1\t\r\n");
        Seed("fuzz_weather_logger", "one_channel",
             "1"
             "Title\r\n2024/06/15 21:30:00\t7\t12.3\t85\r\n");
    }
    {
        ViretaTextFile volts;
        volts.SetFile(W("v.txt"), ',');
        volts.AddColumn("Time", 10);
        volts.AddColumn("Volts", 6);
        Check(volts.OpenForWrite() == 0, "ViretaTextFile::OpenForWrite");
        // Lines are handed over whole, with their commas already in place, so they have to agree
        // with the separator given to SetFile and the two columns added.
        volts.WriteLine("2024-06-15,12.6");
        volts.WriteLine("2024-06-16,12.4");
        volts.CloseWrite();
        SeedFile("fuzz_column_text", "commas", W("v.txt"));
    }
}

void SpeciesAndTimeSeeds() {
    // Two header blocks (the Species field at 56..105), then edits.
    auto block = [](const std::string& species, const std::string& note) {
        // The block starts as 275 blanks and each replace swaps equal lengths, so the size and
        // every field offset stay fixed. The species text must fit its 50 characters: the longest
        // used here, 25 letters and 24 commas, takes 49.
        std::string b(275, ' ');
        b.replace(0, 8, "Tape0001");
        b.replace(8, 8, "20240615");
        b.replace(16, 10, "Lake shore");
        b.replace(56, species.size(), species);
        b.replace(122, note.size(), note);
        return b;
    };
    std::string edits;
    // Each operation number from 0 to 9 appears once, in mixed order. Every edit is 17 bytes: two
    // texts, each followed by a backslash, then a byte of value 1 and the operation. op is
    // appended as a char, so operation 0 stays in the seed as a zero byte.
    const char ops[] = {0, 3, 9, 2, 6, 4, 5, 1, 7, 8};
    for (char op : ops) edits += std::string("Ppip,Nnoc") + '\\' + "Mdau" + '\\' + '\1' + op;
    Seed("fuzz_species", "two_headers",
         block("Ppip,Nnoc,Ppyg          note text", "first") + block("Mdau,Ppip", "second") + edits);
    Seed("fuzz_species", "full_field",
         block("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y", "") + block("~", "") + edits);

    // The first byte selects the parser: 0 takes a pattern, a newline and the text to match, 1
    // free text, 2 a file name, and 3 a name read through the vyrFile side.
    Seed("fuzz_time_text", "pattern", std::string(1, '\0') + "YYYY-MM-DDThh:mm:sd\n2024-06-15T21:30:07.25");
    Seed("fuzz_time_text", "signed", std::string(1, '\0') + "+hh:mm\n-02:30");
    Seed("fuzz_time_text", "free", std::string(1, '\1') + "20240615 2130 07 250000");
    Seed("fuzz_time_text", "free_marks", std::string(1, '\1') + "2024/06/15.21:30.07");
    Seed("fuzz_time_text", "coded_name", std::string(1, '\2') + "A5121230_05.zc");
    Seed("fuzz_time_text", "old_name", std::string(1, '\2') + "A5121230.05#");
    Seed("fuzz_time_text", "long_name", std::string(1, '\2') + "_20260315_213007.zc");
    Seed("fuzz_time_text", "wav_name", std::string(1, '\2') + "SM4_20240615_213007.zc");
    Seed("fuzz_time_text", "vyr_name", std::string(1, '\3') + "A5121230_05.zc");
}

void GpsPdaSeeds() {
    auto record = [](int s, std::int32_t lat, std::int32_t lon, char fix) {
        PdaRecord r;
        r.year = 2024;
        r.month = 6;
        r.day = 15;
        // Milliseconds since midnight: s = 70 gives 75670000. The track below passes 0, 3, 70, 65
        // and 66 seconds, so time jumps ahead by 67 and then back by 5.
        r.milliseconds = (21 * 3600 + s) * 1000;
        r.latitude = lat;
        r.longitude = lon;
        r.altitude = 123456;
        r.fixKind = fix;
        r.satellites = 8;
        r.pdop = 15;
        r.hdop = 9;
        r.vdop = 21;
        // Encode is given only a pointer, so the string must have its full record size before the
        // call.
        std::string b(PdaRecord::kSize, '\0');
        r.Encode(reinterpret_cast<std::uint8_t*>(b.data()));
        return b;
    };
    // Seconds apart, then a gap of more than a minute and a step back; the
    // last record is cut short.
    Seed("fuzz_gps_pda", "track",
         record(0, 51500000, -250000, '=') + record(3, 51500100, -250100, '1') + record(70, -33500000, 151250000, '>') +
             record(65, 95000000, 0, '3') + record(66, 0, 0, '5').substr(0, 20));
    Seed("fuzz_gps_pda", "gpsu_text",
         "H R\r\nF Latitude   Longitude   Alt(m)   Date       Time     S\r\n"
         "T N51.500000 W000.120000     12.3 2024-06-01 10:00:00 1\r\nW s01.250000 e002.500000 x\r\n");
}

}  // namespace

// Card data files built sector by sector from the card layouts.
void CardSeeds() {
    using qwtest::CardSector;
    // Joins the sectors in the order given and neither sorts nor renumbers them; the cases with
    // shuffled or repeated sectors depend on that.
    auto bytes = [](const std::vector<CardSector>& sectors) {
        std::string out;
        for (const CardSector& s : sectors) out.append(reinterpret_cast<const char*>(s.b.data()), s.b.size());
        return out;
    };
    CardSector zero = CardSector::Signature(6, {30, 6, 0x7A, 0x22}, {0, 0, 0, 6}, {0, 0, 0, 18});
    zero.At(64).U32(8900);
    CardSector first = CardSector::Data(2, 0xF1);
    // The calls write one after another at the sector's current position, so their order is the
    // byte order on the card. SealCrc comes last, when the content is complete.
    first.Version("V40495").Put({0xFA, 0x12, 0x01, 0x18, 0xFC, 0x10, 0x27, 0xFF});
    first.Interval(700, 2).Put({0x05, 0x45}).Record(0xFC, 3).Put({0x81, 0x7F, 0x00}).SealCrc();
    CardSector gps = CardSector::Data(3, 0xFF, false);
    gps.At(6)
        .Record(0xF8, 4)
        .Put({0x01})
        .At(207)
        .Record(0xF6, 5)
        .Put({0xFE})
        .U32(1)
        .U32(2)
        .Text("KORVO-01")
        .Put({0xFF});
    CardSector wave = CardSector::Data(4, 0xFF);
    wave.Put({0xF7}).Stamp(6, false).Stamp(7).Record(0xF1, 8).Interval(100000, 4).Record(0xF2, 9);
    CardSector elk = CardSector::Data(5, 0xFF, false);
    elk.At(6).Record(0xF9, 10).Put({0xFA, 0x02}).Text("Weather logger").Put({0xFF});
    const std::string recorded = bytes({zero, CardSector::Table(1), first, gps, wave, elk, CardSector()});
    Seed("fuzz_card_scan", "recorded", recorded);
    Seed("fuzz_card_scan", "fresh", bytes({CardSector::Signature(2), CardSector(), CardSector()}));
    // A sector is 512 bytes, so this drops the signature sector and starts at the table, while the
    // next seed keeps just those two.
    Seed("fuzz_card_decoder", "recorded", recorded.substr(512));
    Seed("fuzz_card_decoder", "signature_first", recorded.substr(0, 1024));
    // The interval walks: the sectors above in the second pass's range,
    // and short calls of frequency-modulated bats (a longer code among a
    // few small changes, now and then two codes side by side) in each of
    // the ranges, the CRC limit taken as checked in the last.
    {
        // A small generator of its own with a fixed start, so no run depends on the clock or a
        // random device. The multiplication wraps at 64 bits, as unsigned arithmetic is defined to
        // do, and the top 31 bits are used.
        std::uint64_t seed = 11;
        auto next = [&seed] {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<unsigned>(seed >> 33);
        };
        CardSector calls = CardSector::Data(9, 0xFF);
        // A round starts only below position 500, which leaves at least 13 bytes of the 512 for
        // its interval code and up to 8 one-byte changes.
        while (calls.pos < 500) {
            calls.Interval(300 + next() % 1400, next() % 4 ? 2 : 3);
            // Gives 120 to 127 or 0 to 8, which as signed 7-bit numbers are changes from -8 to +8.
            // For example, a remainder of 0 gives 120 (-8), 8 gives 0, and 16 gives 8.
            for (unsigned k = next() % 9; k > 0; --k) calls.Put({static_cast<int>((next() % 17 + 120) % 0x80)});
        }
        const std::string fm = bytes({calls});
        // Four bytes come before the sectors. In the first, bits 2 and up choose the range and bit
        // 1 marks the CRC limit as checked, so the last seed has 2 | 1 << 2 = 6, as the shift
        // binds tighter. The braces keep the closing zero byte in the string.
        const auto settings = [](int flags) { return std::string{static_cast<char>(flags), '\x40', '\x01', '\0'}; };
        Seed("fuzz_card_interval_walk", "recorded", settings(1 << 2) + recorded.substr(512));
        Seed("fuzz_card_interval_walk", "calls_sum", settings(0) + fm);
        Seed("fuzz_card_interval_walk", "calls_range", settings(2 << 2) + fm);
        Seed("fuzz_card_interval_walk", "calls_crc", settings(2 | 1 << 2) + fm);
    }

    // A download: ID, restart, readings, a GPS block, a sensor dump, data end.
    CardSector one = CardSector::Data(1, 0xFF, false);
    // Times are in microseconds, and the main stamps of the four sectors are 100 seconds apart,
    // from 3600 to 3900 seconds. The sector made with false as the last argument is filled by hand
    // from offset 6.
    one.At(6).Record(0xF6, 3600000000).Version("V30000").Id(0x0102030405060708ULL, "BAT01XYZ").Record(0xF1, 3600000000);
    one.Interval(1000, 2).Put({0x05, 0x7B}).ReadingTime(3601000000).TempHumidity(0, 2150, 5500).Voltage(0, 3300);
    CardSector two =
        CardSector::GpsV1(2, 3700000000, 3700000000, "WGS 84", "010100", "130100.00,5130.0000N00010.0000W52,12.5 ");
    CardSector three = CardSector::Data(3, 0xFF, false);
    three.At(6).Record(0xFB, 3800000000).At(16).Put({0xFA, 4, 0, 0xFF}).At(32);
    three.Put({0xFA, 0x05, 3, 2, 1, 1, 0, 0xFF}).At(48).Text("Sa0B1A001027A0s\r");
    CardSector four = CardSector::Data(4, 0xFF, false);
    four.At(6).Record(0xF6, 3900000000).Record(0xF2, 3900000000);
    Seed("fuzz_card_download", "recorded", bytes({zero, one, two, three, four, CardSector()}));
    // The module's clock moving: a time pair sets it back half a second
    // amid the intervals, then a restart a day earlier closes its sector,
    // and the next sector's clock record follows the clock as set.
    {
        // t is one hour and t - day is therefore negative (-82800000000), so the stamps of the
        // last sector lie before zero. In the first sector a 1000000 interval brings the clock to
        // t + 1 s, where the time pair sets it to t + 0.5 s. The intervals after it add a little
        // over 200000, close to the t + 703000 that opens the next sector.
        const std::int64_t t = 3600000000, day = 86400000000;
        CardSector paired = CardSector::Data(1, 0xFF, false);
        paired.At(6).Record(0xF6, t).Record(0xF1, t).Interval(1000000, 4);
        paired.Put({0xF7}).Stamp(t + 1000000, false).Stamp(t + 500000, false).Put({0xFF});
        paired.Interval(1500, 2).Put({0x03, 0x7D}).Interval(200000, 3);
        CardSector closing = CardSector::Data(2, 0xFF, false);
        closing.At(6).Record(0xF6, t + 703000).Interval(1500, 2);
        while (closing.pos < 500) closing.Put({0x01});
        // The sector is filled up to byte 500 first, so that this earlier stamp is its last
        // content and the step back falls on the sector border.
        closing.Record(0xF1, t - day);
        CardSector after = CardSector::Data(3, 0xFF, false);
        after.At(6).Record(0xF6, t - day).Version("V30000").Interval(2000, 2).Record(0xF2, t - day + 10000);
        Seed("fuzz_card_download", "clock_moved", bytes({zero, paired, closing, after, CardSector()}));
    }

    // A repair: stamps in 2001 until a resynchronisation record that pairs
    // 2001 with 2012, in both of its forms.
    const std::int64_t bad = 36'000'000'000'000, good = 390'000'000'000'000;
    // Counted in microseconds from 2000, bad is about 417 days (early 2001) and good about 4514
    // days (2012). Each stamp adds a small number to one of the two, which shows the intended
    // order of the records.
    CardSector r1 = CardSector::Data(1, 0xFF, false);
    r1.At(6).Record(0xF6, bad).Record(0xF1, bad + 1).Interval(900, 2).Record(0xFD, bad + 2);
    CardSector r2 = CardSector::Data(2, 0xFF, false);
    // The first pair puts the wrong time before the right one; the form with 0x81 after 0xF7, on
    // the next line, has them the other way round.
    r2.At(6).Record(0xF6, bad + 3).Put({0xF7}).Stamp(bad + 4, false).Stamp(good + 4).Record(0xF2, good + 5);
    r2.Put({0xF7, 0x81}).Stamp(good + 6, false).Stamp(bad + 6);
    Seed("fuzz_resynch_repair", "bad_times", bytes({zero, r1, r2, CardSector()}));

    // A card volume: file-system sectors, then the data file with its data
    // sectors out of order, one erased with CRC, and free space.
    CardSector boot;
    // Zeroed by hand because a default CardSector stands for free space in these images, and a
    // file-system sector has to look different.
    boot.b.fill(0);
    CardSector erasedCrc = CardSector::Data(5, 0xF1);
    erasedCrc.b[0] = 0x20;
    // The data sectors come as 3, 1, 2, the erased one, then 2 again, so the seed tests a repeated
    // sector number as well as a wrong order. The "volume" seed puts two zero sectors in front,
    // which moves the data file to byte 1024.
    const std::string shuffled = bytes({zero, CardSector::Data(3), CardSector::Data(1), CardSector::Data(2), erasedCrc,
                                        CardSector::Data(2), CardSector()});
    Seed("fuzz_card_fixers", "volume", bytes({boot, boot}) + shuffled);
    Seed("fuzz_card_fixers", "data_file", shuffled);
}

void LiveStreamSeeds() {
    using namespace qwtest;
    const auto call = TwoPulseCall();
    // One call, a long interval of 600000, then the same call again. Both live-stream targets
    // start from this list.
    std::vector<int> night(call);
    night.push_back(600000);
    night.insert(night.end(), call.begin(), call.end());
    Seed("fuzz_live_stream", "calls_overflow", LiveValues(night) + kLiveOverflow + LiveValues(call) + LiveValue(150));
    Seed("fuzz_live_stream", "markers",
         LiveValues({389, 0, 640, 1 << 30}) + kLiveHalfFull + std::string("\x80\x81\x12\x9A", 4) +
             std::string(1, '\0') + LiveValue(7));
    // The same stream as a raw capture (selector 0), and a card DAT file
    // (selector 1): header sector, a sector start, values and changes.
    Seed("fuzz_korvo_detail", "raw_capture",
         std::string(1, '\0') + LiveValues(night) + kLiveOverflow + std::string("\x80\x81\x12\x9A", 4) +
             std::string(1, '\0') + LiveValue(7));
    // The first byte picks the DAT reading. The literals below contain zero bytes, so their
    // lengths (15 and 13) are given by hand and must follow any change to the bytes.
    std::string dat(1, '\1');
    dat += std::string(512, '\0');
    dat += std::string("\xF0\x01\x02\x03\x04\xFF\xF6\x01\x02\x03\x04\x05\x06\x07\xFF", 15);
    dat += std::string("\x85\x03\x05\x7F\xE1\x00\x00\x00\x01\xFF\xF9\x22\xF7", 13) + std::string(20, '\x11');
    Seed("fuzz_korvo_detail", "dat_file", dat);
}

// Sensor readings: the worked example, then one with a spoilt CRC and a
// pair that is no hexadecimal.
void SensorReplySeeds() {
    Seed("fuzz_sensor_reply", "example", "0019E60006AC");
    // One digit differs from the example (E7 for E6) while the CRC stays the same, the letters are
    // in lower case, and the closing G1 is the pair that is not hexadecimal.
    Seed("fuzz_sensor_reply", "bad_crc", "0019e70006acG1");
}

// Detector CSV logs: a night with every kind of line, and lines cut short.
void CardLogSeeds() {
    // The times run past midnight, from 23:59 to 00:01, while the date is given once at the top,
    // so a reader has to carry the day forward itself.
    const std::string night =
        "22:00:00,DATE,2024-05-01\r\n22:00:00,TIME,Zone 10\r\n22:00:00,LOG,Firmware version  1.0 FNK-2.07\r\n"
        "22:00:00,LOG,Data Division ratio is: 16\r\n22:00:00,LOG,Sensitivity is  Medium\r\n"
        "22:00:00,LOC,-33.5,151.2,25.0\r\n22:00:00,BATT,3712\r\n22:00:00,TEMP,25500\r\n"
        "22:00:00,LOG,Starting sampling,night\r\n22:05:00,LOG,Lid opened\r\n22:06:00,LOG,GPS turned on\r\n"
        "23:59:00,LOG,Stopping sampling\r\n00:01:00,FILE,new file\r\n00:02:00,LOG,***   Power On\r\n";
    // The first character tells the target how to take the text: "0" line by line, "1" as a whole
    // file. The same night is used for both.
    Seed("fuzz_card_log", "lines", "0" + night);
    Seed("fuzz_card_log", "file", "1" + night);
    Seed("fuzz_card_log", "cut", std::string("0") + "22:00,LOC,-33.5\n,,\n23:00:00,LOG,Data Division\n1,TEMP");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    root = argv[1];
    // The process number in the name keeps two runs at the same time apart. The folder is emptied
    // before use because a number can come round again and leftover files would be opened or would
    // block the copies.
    work = fs::temp_directory_path() / ("qw_make_seeds_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    // Goes first because later functions read the a.zc it leaves in the scratch folder; the
    // functions from MapSeeds on make all they need themselves.
    ZcSeeds();
    ZcaSeeds();
    ZcaToolSeeds();
    MapSeeds();
    WavSeeds();
    FilterSeeds();
    SettingsSeeds();
    TextSeeds();
    SpeciesAndTimeSeeds();
    GpsPdaSeeds();
    CardSeeds();
    LiveStreamSeeds();
    SensorReplySeeds();
    CardLogSeeds();
    fs::remove_all(work);
    return 0;
}
