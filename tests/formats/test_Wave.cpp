/*
 * Checks the PCM wave writer against the bytes it leaves on disk and, where installed, against sox
 * and Python. There are two ways to write: Open, Append and Close for data that arrives in steps,
 * and the setters with OpenForWriteAsk for a finished block of samples. Both report 1 for success
 * and -1 for a failed write, while 0 means that nothing was open or that the user declined. The
 * sizes in the header have to match the data in the finished file, and a write that fails must not
 * leave a partial file under the target name.
 */
#include "formats/Wave.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/core/FileSizeLimit.h"
#include "FormatsTestUtil.h"

using namespace fmt_test;

TEST(Wave, HeaderFieldsForFormats) {
    const auto dir = ScratchDir();
    // The byte rate is the sample rate times the alignment, such as 96000 x 6 = 576000. The 12-bit
    // stereo case has alignment 4 rather than 3, since each channel takes up whole bytes, and so
    // 8000 x 4 = 32000.
    struct Case {
        int ch;
        uint32_t rate;
        int bits;
        uint16_t align;
        uint32_t byteRate;
    } cases[] = {{1, 44100, 16, 2, 88200}, {2, 8000, 12, 4, 32000}, {1, 44100, 8, 1, 44100}, {2, 96000, 24, 6, 576000}};
    for (const auto& c : cases) {
        const auto p = dir / ("w" + std::to_string(c.bits) + ".wav");
        Wave w;
        ASSERT_EQ(w.Open(p.string(), c.ch, c.rate, c.bits), 1);
        ASSERT_EQ(w.Close(), 1);
        const auto b = ReadAll(p);
        // An empty recording is just the header: 12 bytes of RIFF and WAVE, 24 of fmt and 8 of
        // data head. The RIFF size leaves out its own first 8 bytes, hence 36.
        ASSERT_EQ(b.size(), 44u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(U32At(b, 4), 36u);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(U32At(b, 16), 16u);
        EXPECT_EQ(U16At(b, 20), 1u);
        EXPECT_EQ(U16At(b, 22), c.ch);
        EXPECT_EQ(U32At(b, 24), c.rate);
        EXPECT_EQ(U32At(b, 28), c.byteRate) << c.bits;
        EXPECT_EQ(U16At(b, 32), c.align) << c.bits;
        EXPECT_EQ(U16At(b, 34), c.bits);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(U32At(b, 40), 0u);
    }
}

TEST(Wave, AppendsWithoutPadAndRewritesSizes) {
    const auto dir = ScratchDir();
    const auto p = dir / "a.wav";
    Wave w;
    // With nothing open, both calls give 0 and not -1, so a caller can tell this from a failed
    // write.
    EXPECT_EQ(w.Append("x", 1), 0);
    EXPECT_EQ(w.Close(), 0);
    EXPECT_FALSE(std::filesystem::exists(p));
    ASSERT_EQ(w.Open(p.string(), 1, 44100, 8), 1);
    // The file appears only when it is complete.
    EXPECT_FALSE(std::filesystem::exists(p));
    const uint8_t s[3] = {1, 2, 3};
    ASSERT_EQ(w.Append(s, 3), 1);
    ASSERT_EQ(w.Close(), 1);
    EXPECT_EQ(w.Close(), 0);
    auto b = ReadAll(p);
    // 44 + 3 bytes: the odd data length gets no pad byte, and the RIFF size is 47 - 8 = 39.
    ASSERT_EQ(b.size(), 47u);
    EXPECT_EQ(U32At(b, 40), 3u);
    EXPECT_EQ(U32At(b, 4), 39u);
    EXPECT_EQ(b[46], 3);
}

TEST(Wave, OpenFailsForUnwritablePath) {
    Wave w;
    EXPECT_EQ(w.Open("/nonexistent-dir/x.wav", 1, 44100, 16), -1);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(w.Append("ab", 2), 0);
}

// Cross-check with independent readers when they are installed.
TEST(Wave, WrittenFilesPassSoxAndPythonWave) {
    // The shell returns 0 when it finds the program. One of the two readers is enough to run the
    // test.
    const bool haveSox = std::system("command -v sox >/dev/null 2>&1") == 0;
    const bool havePy = std::system("command -v python3 >/dev/null 2>&1") == 0;
    if (!haveSox && !havePy) GTEST_SKIP() << "neither sox nor python3 installed";
    const auto dir = ScratchDir();
    // The last case has 333 x 3 = 999 data bytes, so the readers also meet an odd data chunk
    // without a pad byte.
    struct Case {
        int ch;
        uint32_t rate;
        int bits;
        uint32_t frames;
    } cases[] = {{1, 44100, 16, 4410}, {2, 8000, 8, 801}, {2, 250000, 16, 1000}, {1, 48000, 24, 333}};
    for (const auto& c : cases) {
        const auto p = dir / ("c" + std::to_string(c.ch) + "_" + std::to_string(c.bits) + ".wav");
        Wave w;
        ASSERT_EQ(w.Open(p.string(), c.ch, c.rate, c.bits), 1);
        std::vector<uint8_t> frames(size_t(c.frames) * c.ch * (c.bits / 8));
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = uint8_t(i * 7);
        ASSERT_EQ(w.Append(frames.data(), uint32_t(frames.size())), 1);
        ASSERT_EQ(w.Close(), 1);
        if (haveSox) {
            // This prints the number of samples per channel, which is the frame count. Messages go
            // to the same file, so text ahead of the number would make stoul throw.
            const std::string cmd = "sox --i -s '" + p.string() + "' > '" + p.string() + ".soxi' 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << p;
            const auto out = ReadAll(p.string() + ".soxi");
            EXPECT_EQ(std::stoul(std::string(out.begin(), out.end())), c.frames) << p;
        }
        if (havePy) {
            // Python compares all four values itself and hands the verdict back as its exit
            // status, 0 for equal.
            const std::string cmd =
                "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                "sys.exit(0 if (w.getnchannels(),w.getframerate(),w.getsampwidth()*8,w.getnframes())==(" +
                std::to_string(c.ch) + "," + std::to_string(c.rate) + "," + std::to_string(c.bits) + "," +
                std::to_string(c.frames) + ") else 1)\" '" + p.string() + "'";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << p;
        }
    }
}

// Rewriting a recording replaces it whole: a full disk part way through
// leaves the old file as it was and nothing beside it.
TEST(Wave, FailedRewriteKeepsTheOldFile) {
    const auto dir = ScratchDir();
    const auto p = dir / "r.wav";
    const std::vector<uint8_t> old(20000, 7);
    WriteAll(p, old);
    const std::vector<uint8_t> samples(6000, 1);
    Wave w;
    int appended = 0, closed = 0;
    {
        // The new file would need 44 + 6000 bytes, more than the limit allows. The old file of
        // 20000 bytes was written before the limit came into force, and it is read back after the
        // block has ended it.
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        ASSERT_EQ(w.Open(p.string(), 1, 44100, 16), 1);
        appended = w.Append(samples.data(), uint32_t(samples.size()));
        closed = w.Close();
    }
    // Buffering decides whether the shortage shows up in Append or only in Close, so either one
    // may report it.
    EXPECT_TRUE(appended == -1 || closed == -1);
    EXPECT_EQ(ReadAll(p), old);
    // Exactly one directory entry means that no temporary file was left next to the recording.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST(Wave, ChannelsAndSampleWidthGiveAlignmentAndRate) {
    Wave w;
    w.SetChannels(1);
    w.SetSampleRate(11025);
    w.SetBitsPerSample(16);
    EXPECT_EQ(w.GetHeader()[32], 2);
    // These are the two low bytes of the byte rate, enough for 11025 x 2 = 22050.
    EXPECT_EQ(w.GetHeader()[28] | w.GetHeader()[29] << 8, 22050);
    w.SetChannels(2);
    w.SetBitsPerSample(12);
    EXPECT_EQ(w.GetHeader()[32], 4);  // 2 x 1 byte, plus 1 per channel for the odd bits
}

TEST(Wave, NameGetsWavEndingWithCase) {
    for (const auto& [in, out] :
         std::vector<std::pair<std::string, std::string>>{{"/d/20120101 2134 05.wav", "/d/20120101 2134 05.wav"},
                                                          {"/d/x.WAV", "/d/x.WAV.wav"},
                                                          {"noslash", "noslash.wav"},
                                                          {"/d.wav/x", "/d.wav/x.wav"}}) {
        Wave w;
        w.SetPathName(in);
        w.MakeNameFromTime();
        EXPECT_EQ(w.GetPathName(), out);
    }
}

TEST(Wave, SampleBlockIsWrittenAndAnExistingFileOnlyAfterYes) {
    const auto dir = ScratchDir();
    const auto p = dir / "s.wav";
    Wave w;
    w.SetChannels(1);
    w.SetSampleRate(11025);
    w.SetBitsPerSample(16);
    w.SetPathName(p.string());
    std::vector<int16_t> samples;
    // The samples run from -1280 to 1280 in steps of 256. Ten of the eleven are written, so the
    // last one in the file, at byte 44 + 18 = 62, is 9 x 256 - 1280 = 1024.
    for (int i = 0; i < 11; ++i) samples.push_back(int16_t(i * 256 - 1280));
    int asked = 0;
    ASSERT_EQ(w.OpenForWriteAsk(samples,
                                [&](const std::string&) {
                                    ++asked;
                                    return true;
                                }),
              1);
    // The file did not exist yet, so there was nothing to ask.
    EXPECT_EQ(asked, 0);
    auto b = ReadAll(p);
    ASSERT_EQ(b.size(), 64u);  // the odd last sample is left out
    EXPECT_EQ(U32At(b, 4), 56u);
    EXPECT_EQ(U32At(b, 40), 20u);
    EXPECT_EQ(U16At(b, 22), 1u);
    EXPECT_EQ(U32At(b, 24), 11025u);
    EXPECT_EQ(int16_t(U16At(b, 44)), -1280);
    EXPECT_EQ(int16_t(U16At(b, 62)), 1024);

    // Declined: the file stays; accepted: replaced by the bare header.
    std::string question;
    EXPECT_EQ(w.OpenForWriteAsk({},
                                [&](const std::string& q) {
                                    question = q;
                                    return false;
                                }),
              0);
    EXPECT_EQ(question, "File Already Exists\nOverwrite?");
    EXPECT_EQ(ReadAll(p).size(), 64u);
    EXPECT_EQ(w.OpenForWriteAsk({}, [](const std::string&) { return true; }), 1);
    b = ReadAll(p);
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(U32At(b, 40), 0u);
    EXPECT_EQ(U32At(b, 4), 36u);
}

TEST(Wave, SampleBlockThatCannotBeWrittenWholeIsReportedAndLeavesNoShortFile) {
    const auto dir = ScratchDir();
    const auto p = dir / "short.wav";
    Wave w;
    w.SetPathName(p.string());
    const std::vector<int16_t> samples(4000, 7);
    {
        FileSizeLimit full(1000);
        ASSERT_TRUE(full.ok());
        // The block needs 44 + 8000 bytes, well over the limit. No file exists under this name, so
        // no question comes up and the callback can stay empty.
        EXPECT_EQ(w.OpenForWriteAsk(samples, {}), -1);
    }
    EXPECT_NE(w.GetErrorText().find("Disk Failure"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(p));
    // A folder that does not exist: the file cannot be made.
    w.SetPathName((dir / "no" / "x.wav").string());
    EXPECT_EQ(w.OpenForWriteAsk(samples, {}), -1);
    EXPECT_EQ(w.GetErrorText(), "Disk Failure\nCouldn't open file");
}
