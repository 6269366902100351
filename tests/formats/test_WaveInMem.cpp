/*
 * Tests the WAV reader on files assembled byte by byte, so that a single header field, size or
 * chunk order can be wrong while the rest stays valid. The reader has three ways in: Load takes
 * the whole file, OpenForParts with FetchNextPart takes it in steps, and OpenStreamed keeps no
 * samples and hands them out through ForEachPiece. The whole load is checked against known
 * numbers, a plain reference calculation and sox, and the other two ways are then compared with
 * it. Failures return false or -1 and leave a message that TakeErrorText fetches.
 */
#include "formats/WaveInMem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "FormatsTestUtil.h"

using namespace fmt_test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Keeps the low 16 bits, low byte first, as RIFF stores its numbers.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Takes exactly four characters without the terminator, so a three-letter id needs its trailing
// blank, as in "fmt ".
void Id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// Makes a chunk of 8 + 16 = 24 bytes. The alignment is passed in and not derived from channels and
// bits, so that padded frames and impossible values can be built. The byte rate follows from it.
Bytes Fmt(uint16_t format, uint16_t ch, uint32_t rate, uint16_t align, uint16_t bits) {
    Bytes b;
    Id(b, "fmt ");
    Put32(b, 16);
    Put16(b, format);
    Put16(b, ch);
    Put32(b, rate);
    Put32(b, rate * align);
    Put16(b, align);
    Put16(b, bits);
    return b;
}

// The default 0xFFFFFFFF stands for the true payload length; another value goes into the size
// field as it is, even if it does not match the payload.
Bytes Chunk(const char* id, const Bytes& payload, uint32_t sizeField = 0xFFFFFFFF) {
    Bytes b;
    Id(b, id);
    Put32(b, sizeField == 0xFFFFFFFF ? uint32_t(payload.size()) : sizeField);
    b.insert(b.end(), payload.begin(), payload.end());
    // RIFF chunks start at even offsets. The pad byte is not counted in the size field.
    if (payload.size() % 2) b.push_back(0);
    return b;
}

// The sum body + 12 is the length of the whole file, and the usual -8 leaves out the id and the
// size field. With a body of 432 bytes the field holds 436, or 444 when riffAdjust is 0.
Bytes Riff(const std::vector<Bytes>& chunks, int riffAdjust = -8) {
    Bytes body;
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    Id(b, "RIFF");
    Put32(b, uint32_t(int(body.size()) + 12 + riffAdjust));
    Id(b, "WAVE");
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes Samples16(const std::vector<int16_t>& v) {
    Bytes b;
    for (int16_t s : v) Put16(b, uint16_t(s));
    return b;
}

// Writes the bytes and returns the path, so that a file can be built right inside a Load call.
std::string Save(const fs::path& dir, const char* name, const Bytes& b) {
    WriteAll(dir / name, b);
    return (dir / name).string();
}

}  // namespace

TEST(WaveInMem, ReadsFormatFramesAndDuration) {
    const auto dir = ScratchDir();
    const auto p = Save(dir, "a.wav", Riff({Fmt(1, 1, 44100, 2, 16), Chunk("data", Bytes(88200, 0))}));
    WaveInMem w;
    ASSERT_TRUE(w.Load(p));
    EXPECT_EQ(w.GetFrameCount(), 44100u);
    EXPECT_EQ(w.GetBytesPerSample(), 2u);
    EXPECT_EQ(w.GetSampleRate(), 44100u);
    EXPECT_EQ(w.GetChannelCount(), 1);
    // One second is 1000000, so durations count microseconds.
    EXPECT_EQ(w.GetDuration(), VRT64(int64_t(1000000)));
    EXPECT_EQ(w.GetDataOffset(), 44u);
    EXPECT_EQ(w.GetPathName(), p);

    // An odd chunk is padded: the next one starts 8 + 7 + 1 bytes further.
    const auto q = Save(dir, "b.wav",
                        Riff({Fmt(1, 2, 8000, 4, 16), Chunk("JUNK", Bytes(7, 1)), Chunk("LIST", Bytes(9, 'x')),
                              Chunk("data", Bytes(400, 0))}));
    ASSERT_TRUE(w.Load(q));
    // RIFF head 12, fmt 24, JUNK 8 + 7 + 1 = 16, LIST 8 + 9 + 1 = 18, then the 8 bytes of the data
    // head: the samples start at 78.
    EXPECT_EQ(w.GetDataOffset(), 12u + 24 + 16 + 18 + 8);
    EXPECT_EQ(w.GetFrameCount(), 100u);
    // 400 bytes at 4 per frame make 100 frames, and 100 / 8000 s is 12500 microseconds.
    EXPECT_EQ(w.GetDuration(), VRT64(int64_t(12500)));
}

// Bad input gives a clear message, never a division by zero or a read past the image.
TEST(WaveInMem, RefusesBadInputWithMessage) {
    const auto dir = ScratchDir();
    const Bytes data = Chunk("data", Bytes(400, 0));
    // The JUNK chunks of 300 bytes lift otherwise tiny files over the 200 bytes that a whole load
    // demands. Without them the answer would be "File too short" and not the message under test.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"datafirst", Riff({data, Fmt(1, 1, 8000, 2, 16)}), "Data without fmt\n"},
        {"align9", Riff({Fmt(1, 2, 8000, 9, 16), data}), "fmt BlockAlign > 4 bytes\n"},
        {"float", Riff({Fmt(3, 1, 8000, 4, 32), data}), "fmt AudioFormat not PCM\n"},
        {"extensible", Riff({Fmt(0xFFFE, 1, 8000, 2, 16), data}), "fmt AudioFormat not PCM\n"},
        {"channels", Riff({Fmt(1, 3, 8000, 6, 16), data}), "fmt NumChannels not 1 or 2\n"},
        {"bits", Riff({Fmt(1, 1, 8000, 4, 40), data}), "fmt BitsPerSample > 32\n"},
        {"align0", Riff({Fmt(1, 1, 8000, 0, 16), data}), "fmt BlockAlign is 0\n"},
        {"rate0", Riff({Fmt(1, 1, 0, 2, 16), data}), "fmt SampleRate is 0\n"},
        {"noframe", Riff({Fmt(1, 2, 8000, 4, 16), Chunk("JUNK", Bytes(300, 0)), Chunk("data", Bytes(3, 0))}),
         "No sample frames in data chunk\n"},
        {"nodata", Riff({Fmt(1, 1, 8000, 2, 16), Chunk("JUNK", Bytes(300, 0))}), "No data chunk\n"},
        {"nofmt", Riff({Chunk("JUNK", Bytes(300, 0))}), "No fmt chunk\n"},
        {"smallfmt", Riff({Chunk("fmt ", Bytes(14, 1)), Chunk("JUNK", Bytes(300, 0)), data}),
         "fmt subchunk too small\n"},
        {"notriff",
         [&] {
             Bytes b = Riff({Fmt(1, 1, 8000, 2, 16), data});
             b[0] = 'X';
             return b;
         }(),
         "Not a RIFF file\n"},
        {"notwave",
         [&] {
             Bytes b = Riff({Fmt(1, 1, 8000, 2, 16), data});
             // Byte 8 is the first letter of WAVE, behind the four-byte id and the four-byte size.
             b[8] = 'X';
             return b;
         }(),
         "Not a WAVE file\n"},
    };
    for (const auto& c : cases) {
        WaveInMem w;
        EXPECT_FALSE(w.Load(Save(dir, c.name, c.bytes))) << c.name;
        EXPECT_EQ(w.TakeErrorText(), c.message) << c.name;
        EXPECT_FALSE(w.IsLoaded());
        EXPECT_EQ(w.GetPathName(), "");
        EXPECT_EQ(w.GetSampleData(), nullptr);
        // The same object now tries the same file as a stream. The exact comparison that follows
        // also shows that nothing of the first message is left over.
        EXPECT_FALSE(w.OpenStreamed((dir / c.name).string())) << c.name;
        EXPECT_EQ(w.TakeErrorText(), c.message) << c.name;
        EXPECT_FALSE(w.IsLoaded() || w.IsStreamed());
        EXPECT_EQ(w.GetPathName(), "");
    }
    WaveInMem w;
    // One byte under the minimum for a whole load.
    EXPECT_FALSE(w.Load(Save(dir, "short.wav", Bytes(199, 0))));
    EXPECT_EQ(w.TakeErrorText(), "File too short, loading file " + (dir / "short.wav").string() + "\n");
    EXPECT_FALSE(w.Load((dir / "missing.wav").string()));
    // Tests for the start of the text only; the remainder of the message is left open.
    EXPECT_EQ(w.TakeErrorText().rfind("Cannot open for read file ", 0), 0u);
    // Shorter than a RIFF header, read part by part.
    uint32_t size = 0;
    ASSERT_TRUE(w.OpenForParts(Save(dir, "tiny.wav", Bytes{'R', 'I', 'F', 'F', 0, 0}), size));
    // Opening does not look at the header yet, so a file of 6 bytes opens and the first fetch
    // reports the trouble.
    EXPECT_EQ(w.FetchNextPart(512), -1);
    EXPECT_FALSE(w.TakeErrorText().empty());
}

TEST(WaveInMem, DataChunkPastTheEndCountsOnlyPresentBytes) {
    const auto dir = ScratchDir();
    // The size field claims 100000 bytes, but only 300 follow, which makes 150 frames of 2 bytes.
    Bytes b = Riff({Fmt(1, 1, 1000, 2, 16), Chunk("data", Bytes(300, 0), 100000)});
    WaveInMem w;
    ASSERT_TRUE(w.Load(Save(dir, "a.wav", b)));
    EXPECT_EQ(w.GetFrameCount(), 150u);
    EXPECT_EQ(w.GetDataSize(), 300u);
}

TEST(WaveInMem, DetectorHeaderMarkMovesSamplesOnlyWhenRecognised) {
    const auto dir = ScratchDir();
    // RIFF size equal to the file length without a detector header.
    const Bytes b = Riff({Fmt(1, 1, 1000, 2, 16), Chunk("data", Bytes(400, 0))}, 0);
    WaveInMem w;
    ASSERT_TRUE(w.Load(Save(dir, "a.wav", b)));
    // The samples are all zero, so there is no detector text to recognise and the data start stays
    // at 12 + 24 + 8 = 44.
    EXPECT_EQ(w.GetDataOffset(), 44u);
    EXPECT_EQ(w.GetFrameCount(), 200u);
}

TEST(WaveInMem, PartByPartEqualsWholeRead) {
    const auto dir = ScratchDir();
    // 5000 frames of 4 bytes in a running pattern, so a part stored at the wrong place would show
    // in the comparison. The file has 20086 bytes, no multiple of 4096, and the last part is
    // therefore a short one.
    Bytes samples(5000 * 4);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 13);
    const auto p =
        Save(dir, "a.wav", Riff({Fmt(1, 2, 22050, 4, 16), Chunk("JUNK", Bytes(33, 0)), Chunk("data", samples)}));
    WaveInMem whole;
    ASSERT_TRUE(whole.Load(p));
    WaveInMem parts;
    uint32_t size = 0;
    ASSERT_TRUE(parts.OpenForParts(p, size));
    EXPECT_EQ(size, fs::file_size(p));
    EXPECT_EQ(parts.FetchNextPart(100), int64_t(size));  // under 512: nothing read
    int64_t left;
    // The return value is the number of bytes still to come. Both the end (0) and an error (-1)
    // stop the loop, so the check after it tells them apart.
    while ((left = parts.FetchNextPart(4096)) > 0) {
    }
    ASSERT_EQ(left, 0);
    EXPECT_EQ(parts.GetFileSize(), size);
    EXPECT_EQ(parts.GetFrameCount(), whole.GetFrameCount());
    EXPECT_EQ(parts.GetDuration(), whole.GetDuration());
    EXPECT_EQ(parts.GetDataOffset(), whole.GetDataOffset());
    EXPECT_EQ(0, std::memcmp(parts.GetSampleData(), whole.GetSampleData(), samples.size()));
    WaveInMem idle;
    EXPECT_EQ(idle.FetchNextPart(512), -1);
    EXPECT_EQ(idle.TakeErrorText(), "Fetch file not open\n");
    EXPECT_FALSE(idle.Rewind());
    // A file too short for a whole load is read part by part.
    const auto s = Save(dir, "s.wav", Riff({Fmt(1, 1, 1000, 2, 16), Chunk("data", Bytes(100, 0))}));
    ASSERT_TRUE(parts.OpenForParts(s, size));
    // This file has 144 bytes, under the minimum for a whole load, and a single fetch takes all of
    // it.
    EXPECT_EQ(parts.FetchNextPart(1024), 0);
    EXPECT_EQ(parts.GetFrameCount(), 50u);
}

TEST(WaveInMem, DcOffsetRemoval) {
    const auto dir = ScratchDir();
    WaveInMem w;
    // 8-bit samples are unsigned with silence at 128, so a constant 130 has to move down by 2.
    ASSERT_TRUE(w.Load(Save(dir, "a.wav", Riff({Fmt(1, 1, 1000, 1, 8), Chunk("data", Bytes(300, 130))}))));
    ASSERT_TRUE(w.RemoveDcOffset());
    for (uint32_t i = 0; i < w.GetFrameCount(); ++i) ASSERT_EQ(w.GetSampleData()[i], 128);

    std::vector<int16_t> v;
    for (int i = 0; i < 100; ++i) {
        v.push_back(0);
        v.push_back(3);
    }
    ASSERT_TRUE(w.Load(Save(dir, "b.wav", Riff({Fmt(1, 1, 1000, 2, 16), Chunk("data", Samples16(v))}))));
    ASSERT_TRUE(w.RemoveDcOffset());
    // The mean of 0 and 3 is 1.5, which rounds away from zero to 2: the samples become -2 and 1.
    EXPECT_EQ(int16_t(w.GetSampleData()[0] | w.GetSampleData()[1] << 8), -2);
    EXPECT_EQ(int16_t(w.GetSampleData()[2] | w.GetSampleData()[3] << 8), 1);

    // Stereo: each channel on its own.
    std::vector<int16_t> st;
    for (int i = 0; i < 100; ++i) {
        st.push_back(100);
        st.push_back(-50);
    }
    ASSERT_TRUE(w.Load(Save(dir, "c.wav", Riff({Fmt(1, 2, 1000, 4, 16), Chunk("data", Samples16(st))}))));
    ASSERT_TRUE(w.RemoveDcOffset());
    // The first two frames are enough to tell: one mean shared by both channels would be 25 and
    // leave 75 and -75.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(w.GetSampleData()[i], 0);

    // A 24-bit file loads without complaint; it is only the DC removal that turns it down.
    ASSERT_TRUE(w.Load(Save(dir, "d.wav", Riff({Fmt(1, 1, 1000, 3, 24), Chunk("data", Bytes(300, 0))}))));
    EXPECT_FALSE(w.RemoveDcOffset());
    EXPECT_EQ(w.TakeErrorText(), "Not supported 3 or 4 byte values\n");
}

// The removal sample by sample, as the rule reads: each channel's mean
// over its samples, rounded half away from zero, taken off each sample (an
// 8-bit channel brought to 128), the result clamped to the sample's range.
Bytes RemoveDcOneByOne(Bytes data, int channels, int bytes, int align) {
    // Bytes behind the last whole frame do not count.
    const size_t frames = data.size() / size_t(align);
    for (int c = 0; c < channels; ++c) {
        // Frames are align bytes apart and the channels lie packed at the start of each, so
        // padding sits at the end of a frame and is not touched.
        auto at = [&](size_t f) { return data.data() + f * size_t(align) + size_t(c * bytes); };
        auto get = [&](size_t f) { return bytes == 1 ? long(*at(f)) : long(int16_t(at(f)[0] | at(f)[1] << 8)); };
        double sum = 0;
        for (size_t f = 0; f < frames; ++f) sum += double(get(f));
        const double mean = sum / double(frames);
        const double centre = bytes == 1 ? 128.0 : 0.0;
        // Adding 0.5 and taking the floor rounds halves up, which is away from zero only for
        // positive numbers. Negative offsets are therefore rounded as positive ones and negated:
        // -1.5 gives -floor(2.0) = -2.
        const long offset =
            long(centre - mean < 0 ? -std::floor(mean - centre + 0.5) : std::floor(centre - mean + 0.5));
        if (offset == 0) continue;
        for (size_t f = 0; f < frames; ++f) {
            // The sum is formed in long, so it cannot wrap before it is clamped.
            const long v =
                bytes == 1 ? std::clamp(get(f) + offset, 0L, 255L) : std::clamp(get(f) + offset, -32768L, 32767L);
            at(f)[0] = uint8_t(v);
            if (bytes == 2) at(f)[1] = uint8_t(uint16_t(v) >> 8);
        }
    }
    return data;
}

// Generated recordings of one and two channels, 8 and 16 bits, with and
// without padding in the frames and frame counts off the sixteen: the
// samples afterwards are byte for byte those of the rule taken sample by
// sample, whether the means round to 0 or not and where samples clamp.
TEST(WaveInMem, DcOffsetRemovalMatchesTheRuleSampleBySample) {
    const auto dir = ScratchDir();
    // The fixed seed gives the same recordings in every run.
    std::mt19937 rng(17);
    WaveInMem w;
    int moved = 0;
    for (int channels : {1, 2})
        for (int bytes : {1, 2})
            for (int pad : {0, 1})
                for (uint32_t frames : {211u, 4099u}) {  // whole loads take 200 bytes and more
                    // One extra byte in a stereo frame leaves align / channels as it was (3 / 2 =
                    // 1, 5 / 2 = 2), whereas in mono it would turn 1 into 2. Mono therefore runs
                    // with the same layout for both values of pad.
                    const int align =
                        channels * bytes + (pad && channels > 1 ? 1 : 0);  // a padded frame keeps its sample size
                    Bytes data(size_t(frames) * size_t(align));
                    for (int c = 0; c < channels; ++c) {
                        // Channel c's level and spread: some means round to 0, some
                        // not, and the widest spread clamps.
                        const int dc = c == 0 ? 0 : int(rng() % 2000) - 1000;
                        // Only the second channel of the long files gets the full 16-bit spread.
                        // Shifted by its level, it runs over the range at one end, where the clamp
                        // below flattens it.
                        const int spread = c == 1 && frames > 1000 ? 65536 : 600;
                        for (uint32_t f = 0; f < frames; ++f) {
                            uint8_t* p = data.data() + size_t(f) * size_t(align) + size_t(c * bytes);
                            const int v = dc + int(rng() % unsigned(spread)) - spread / 2;
                            if (bytes == 1) {
                                *p = uint8_t(std::clamp(128 + v / 16, 0, 255));
                            } else {
                                const auto s = uint16_t(int16_t(std::clamp(v, -32768, 32767)));
                                p[0] = uint8_t(s);
                                p[1] = uint8_t(s >> 8);
                            }
                        }
                    }
                    const std::string name = "dc" + std::to_string(channels) + "_" + std::to_string(bytes) + "_" +
                                             std::to_string(pad) + "_" + std::to_string(frames) + ".wav";
                    ASSERT_TRUE(
                        w.Load(Save(dir, name.c_str(),
                                    Riff({Fmt(1, uint16_t(channels), 1000, uint16_t(align), uint16_t(8 * bytes)),
                                          Chunk("data", data)}))))
                        << name << ": " << w.TakeErrorText();
                    ASSERT_EQ(w.GetBytesPerSample(), uint32_t(bytes)) << name;
                    ASSERT_TRUE(w.RemoveDcOffset());
                    // The reference starts from the generated bytes and not from the loaded ones,
                    // so a loading error would show up too.
                    const Bytes expected = RemoveDcOneByOne(data, channels, bytes, align);
                    // Counts the files that the removal really changed; otherwise the test could
                    // pass with nothing but zero offsets.
                    moved += expected != data;
                    ASSERT_EQ(Bytes(w.GetSampleData(), w.GetSampleData() + data.size()), expected) << name;
                }
    EXPECT_GE(moved, 8);  // every two-channel one had a mean that rounds to non-zero
}

TEST(WaveInMem, PeakLevel) {
    const auto dir = ScratchDir();
    WaveInMem w;
    EXPECT_EQ(w.EstimatePeakLevel(0), -1);
    ASSERT_TRUE(w.Load(
        Save(dir, "c.wav", Riff({Fmt(1, 1, 1000, 2, 16), Chunk("data", Samples16(std::vector<int16_t>(200, 500)))}))));
    // A constant signal of 500 has no swing, so its peak level is 0.
    EXPECT_EQ(w.EstimatePeakLevel(0), 0);
    // Mono: no second channel to walk.
    EXPECT_EQ(w.EstimatePeakLevel(1), -1);
    EXPECT_FALSE(w.TakeErrorText().empty());

    std::vector<int16_t> square;
    for (int i = 0; i < 400; ++i) {
        square.push_back(i % 4 < 2 ? 32767 : -32768);  // left
        square.push_back(i % 4 < 2 ? 1000 : -1000);    // right
    }
    ASSERT_TRUE(w.Load(Save(dir, "s.wav", Riff({Fmt(1, 2, 1000, 4, 16), Chunk("data", Samples16(square))}))));
    // The bins are 16 wide and the level comes from the top value of the bin. The negative peak
    // decides here: 32768 / 16 = 2048, while 32767 would still fall into bin 2047. The result
    // 30013.7 is rounded up.
    EXPECT_EQ(w.EstimatePeakLevel(0), 30014);  // bin 2048: (16 * 2048 + 15) * 60000 / 65536
    // 1000 / 16 falls into bin 62 with the top value 1007, and 1007 x 60000 / 65536 = 921.9 gives
    // 922.
    EXPECT_EQ(w.EstimatePeakLevel(1), int((16.0 * 62 + 15) * 60000 / 65536 + 0.5));  // bin 62
}

// Cross-check against sox when it is installed (scripts/install-deps.sh).
TEST(WaveInMem, AgreesWithSoxi) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox not installed";
    const auto dir = ScratchDir();
    struct Case {
        int bits;
        int ch;
        int rate;
        const char* enc;
        bool extraChunks;
    } cases[] = {
        {8, 1, 8000, "unsigned-integer", false}, {8, 2, 22050, "unsigned-integer", true},
        {16, 1, 44100, "signed-integer", false}, {16, 2, 250000, "signed-integer", true},
        {24, 1, 96000, "signed-integer", false}, {24, 2, 48000, "signed-integer", true},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / ("s" + std::to_string(c.bits) + "_" + std::to_string(c.ch) + ".wav");
        // The type wavpcm keeps sox to the plain PCM format tag; the reader refuses the extensible
        // one, 0xFFFE.
        const std::string make = "sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.ch) + " -b " +
                                 std::to_string(c.bits) + " -e " + c.enc + " -t wavpcm '" + p.string() +
                                 "' synth 0.2371 sine 1000 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        if (c.extraChunks) {
            // Put an odd-sized JUNK chunk and a LIST chunk before "data".
            Bytes b = ReadAll(p);
            const Bytes extra = [] {
                Bytes e = Chunk("JUNK", Bytes(7, 0));
                const Bytes l = Chunk("LIST", Bytes(10, 'a'));
                e.insert(e.end(), l.begin(), l.end());
                return e;
            }();
            // Offset 36 is the end of the RIFF head and the 24-byte fmt chunk, just where the data
            // chunk began.
            b.insert(b.begin() + 36, extra.begin(), extra.end());
            // The RIFF size has to grow with the 34 inserted bytes and is put back low byte first.
            const uint32_t riff = uint32_t(b.size() - 8);
            for (int i = 0; i < 4; ++i) b[size_t(4 + i)] = uint8_t(riff >> (8 * i));
            WriteAll(p, b);
        }
        // Three calls append the sample count, the rate and the length in seconds to one file, in
        // the order in which they are read back below.
        const std::string soxi = "soxi -s '" + p.string() + "' > '" + p.string() + ".n' && soxi -r '" + p.string() +
                                 "' >> '" + p.string() + ".n' && soxi -D '" + p.string() + "' >> '" + p.string() +
                                 ".n'";
        ASSERT_EQ(std::system(soxi.c_str()), 0);
        const Bytes out = ReadAll(p.string() + ".n");
        std::istringstream in(std::string(out.begin(), out.end()));
        uint32_t frames, rate;
        double seconds;
        in >> frames >> rate >> seconds;
        WaveInMem w;
        ASSERT_TRUE(w.Load(p.string())) << p << " " << w.TakeErrorText();
        EXPECT_EQ(w.GetFrameCount(), frames) << p;
        EXPECT_EQ(w.GetSampleRate(), rate) << p;
        // Durations are whole microseconds, so half a microsecond is allowed for rounding.
        EXPECT_NEAR(w.GetDuration().ToSeconds(), seconds, 0.0000005) << p;
        EXPECT_EQ(w.GetBitsPerSample(), c.bits);
        EXPECT_EQ(w.GetChannelCount(), c.ch);
    }
}

namespace {

// The samples a streamed pass hands over, joined, after checking that the
// pieces follow each other and every one but the last holds whole steps of
// one sample per channel.
Bytes StreamedSamples(WaveInMem& w) {
    Bytes joined;
    // Padding is left out here on purpose: a piece may end inside a padded frame, but not in the
    // middle of a sample.
    const uint32_t step = w.GetChannelCount() * w.GetBytesPerSample();
    int pieces = 0;
    bool ends = true;
    EXPECT_TRUE(w.ForEachPiece([&](const uint8_t* piece, uint32_t start, uint32_t length) {
        // Every piece has to start where the previous one ended, so gaps, overlaps and a wrong
        // order are noticed.
        ends = ends && start == joined.size();
        if (start + length < w.GetDataSize()) ends = ends && length % step == 0;
        joined.insert(joined.end(), piece, piece + length);
        ++pieces;
        return true;
    }));
    EXPECT_TRUE(ends);
    // With fewer pieces the joints between them would hardly be tested.
    EXPECT_GT(pieces, 2);
    return joined;
}

}  // namespace

// A streamed file gives what a whole load gives: the format, the metadata,
// the samples after the DC removal (piece by piece, across many pieces of
// an odd size) and the peak levels; with padded frames, chunks after the
// data, a data chunk reaching past the end and the detector header.
TEST(WaveInMem, StreamedEqualsWholeLoad) {
    const auto dir = ScratchDir();
    std::mt19937 rng(5);
    const auto samples = [&](size_t n, int dc) {
        Bytes b(n);
        for (auto& v : b) v = uint8_t(int(rng() % 90) + dc);
        return b;
    };
    // An odd size: with the 2, 3, 4 and 5 byte frames below it leaves one byte over behind the
    // last whole frame. The stereo8 case adds one byte and comes out even.
    const uint32_t big = 40321;
    const Bytes guano = {'G', 'U', 'A', 'N', 'O', '|', 'V', 'e', 'r', 's', 'i', 'o', 'n', ':', ' ', '1', '.', '0'};
    Bytes detector = Riff({Fmt(1, 1, 250000, 2, 16), Chunk("data", samples(big, 40))}, 0);
    // Byte 240 lies 196 bytes into the samples. Together with the RIFF size equal to the file
    // length, this text makes up the detector header.
    std::memcpy(detector.data() + 240, "D1000X V1.2 x", 13);
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"mono16", Riff({Fmt(1, 1, 384000, 2, 16), Chunk("data", samples(big, 20))})},
        {"stereo8", Riff({Fmt(1, 2, 384000, 2, 8), Chunk("data", samples(big + 1, 100))})},
        {"padded8", Riff({Fmt(1, 2, 384000, 3, 8), Chunk("data", samples(big, 30))})},
        {"padded16", Riff({Fmt(1, 2, 384000, 5, 16), Chunk("data", samples(big, 30))})},
        {"after", Riff({Fmt(1, 2, 384000, 4, 16), Chunk("data", samples(big, 0)), Chunk("guan", guano),
                        Chunk("LIST", Bytes(9, 'x')), Chunk("JUNK", Bytes(5, 0))})},
        {"past", Riff({Fmt(1, 1, 384000, 2, 16), Chunk("data", samples(big, 20), big * 2)})},
        {"detector", detector},
    };
    for (const auto& c : cases) {
        const std::string p = Save(dir, c.name, c.bytes);
        WaveInMem whole, streamed;
        // An odd piece size does not fit 2-byte or 4-byte steps, so the reader has to cut its
        // pieces shorter to keep samples whole.
        streamed.SetPieceBytes(999);
        ASSERT_TRUE(whole.Load(p)) << c.name;
        ASSERT_TRUE(streamed.OpenStreamed(p)) << c.name << ": " << streamed.TakeErrorText();
        // No sample buffer exists in this mode, so a null pointer here does not mean that opening
        // failed.
        EXPECT_EQ(streamed.GetSampleData(), nullptr);
        EXPECT_EQ(streamed.GetFileSize(), c.bytes.size()) << c.name;
        EXPECT_EQ(streamed.GetDataOffset(), whole.GetDataOffset()) << c.name;
        EXPECT_EQ(streamed.GetDataSize(), whole.GetDataSize()) << c.name;
        EXPECT_EQ(streamed.GetFrameCount(), whole.GetFrameCount()) << c.name;
        EXPECT_EQ(streamed.GetDuration(), whole.GetDuration()) << c.name;
        EXPECT_EQ(streamed.GetGuanoText(), whole.GetGuanoText()) << c.name;
        EXPECT_EQ(streamed.GetStartTime(), whole.GetStartTime()) << c.name;
        EXPECT_EQ(streamed.GetRecorderType(), whole.GetRecorderType()) << c.name;
        ASSERT_TRUE(whole.RemoveDcOffset()) << c.name;
        // With no samples held, the correction has to be applied to the pieces handed out later.
        ASSERT_TRUE(streamed.RemoveDcOffset()) << c.name;
        const Bytes after(whole.GetSampleData(), whole.GetSampleData() + whole.GetDataSize());
        // Compared as a plain truth value, so a failure prints the case name and not 40000 bytes.
        EXPECT_TRUE(StreamedSamples(streamed) == after) << c.name;
        for (int channel : {0, 1}) EXPECT_EQ(streamed.EstimatePeakLevel(channel), whole.EstimatePeakLevel(channel));
    }
    EXPECT_EQ(WaveInMem().ForEachPiece([](const uint8_t*, uint32_t, uint32_t) { return true; }), false);
}

// A streamed file is not held whole, so the whole load's size limit does not
// apply (the file here is sparse: its samples lie at the start); and the
// samples are read at each pass, so a file cut short meanwhile is reported.
TEST(WaveInMem, StreamedTakesLargeFilesAndReportsOnesCutShort) {
    const auto dir = ScratchDir();
    const uint64_t size = uint64_t(WaveInMem::kMaxFileSize) + 4096;
    Bytes b = Riff({Fmt(1, 1, 384000, 2, 16), Chunk("data", Bytes(4000, 7))});
    b.insert(b.end(), {'J', 'U', 'N', 'K'});
    // The id is already in b and the 4 bytes of the size field are about to follow, so the chunk
    // covers exactly the space from there to the end of the enlarged file.
    Put32(b, uint32_t(size - b.size() - 4));
    const std::string p = Save(dir, "large.wav", b);
    fs::resize_file(p, size);
    WaveInMem w;
    EXPECT_FALSE(w.Load(p));
    EXPECT_EQ(w.TakeErrorText(), "File too large = " + std::to_string(size) + " bytes\n");
    ASSERT_TRUE(w.OpenStreamed(p)) << w.TakeErrorText();
    EXPECT_EQ(w.GetFrameCount(), 2000u);
    EXPECT_EQ(w.GetFileSize(), size);
    // The samples occupy bytes 44 to 4043, so the cut removes the last part of them after the
    // header was accepted. The next pass over the samples has to notice it.
    fs::resize_file(p, 3000);
    EXPECT_FALSE(w.RemoveDcOffset());
    EXPECT_EQ(w.TakeErrorText(), "Cannot read file " + p + "\n");
}
