#include "core/FileReplace.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "ScratchFolder.h"
#include "core/TempFiles.h"
#include "tests/support/FileBytes.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A process id no process can have (above any pid_max).
const long kGonePid = 2147483646;

// A temporary name made at `place` by process `pid`; without a place, as
// an earlier version named them.
std::string TempNameFor(const std::string& name, long pid, const std::string& place = {}) {
    return "." + name + "." + (place.empty() ? "" : place + "-") + std::to_string(pid) + "-0" + TempFiles::kSuffix;
}

// A place other than this one (another process-id namespace or host).
std::string ElsewhereTag() { return TempFiles::PlaceTag() == "0badf00d" ? "0badcafe" : "0badf00d"; }

// As seen by a process started `seconds` from now.
void StartIn(long seconds) {
    timespec later{};
    ::clock_gettime(CLOCK_REALTIME, &later);
    later.tv_sec += seconds;
    TempFiles::SetProcessStartForTesting(later);
}

}  // namespace

// Whether a file may be written in place is read from the mode bits of the
// user's class alone, as the kernel does for an ordinary user, and for root
// too (a write-protected file stays protected).
TEST(FileReplace, ModeAllowsWriteReadsTheUsersClass) {
    struct Case {
        mode_t mode;
        uid_t owner;
        gid_t group;
        uid_t user;
        std::vector<gid_t> groups;
        bool allowed;
    } cases[] = {
        {0644, 1000, 100, 1000, {100}, true},
        {0444, 1000, 100, 1000, {100}, false},
        {0464, 1000, 100, 1000, {100}, false},  // the owner's bits decide for the owner
        {0464, 2000, 100, 1000, {50, 100}, true},
        {0644, 2000, 100, 1000, {100}, false},
        {0646, 2000, 100, 1000, {50}, true},
        {0664, 2000, 100, 1000, {50}, false},
        {0444, 0, 0, 0, {0}, false},       // root's own protected file
        {0644, 2000, 100, 0, {0}, false},  // another user's file, for root
        {0666, 2000, 100, 0, {0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileReplace::ModeAllowsWrite(c.mode, c.owner, c.group, c.user, c.groups), c.allowed)
            << std::oct << c.mode << std::dec << " owner " << c.owner << " user " << c.user;
}

TEST(FileReplace, ResolveLinksFollowsChainsAndStopsAtLoops) {
    ScratchFolder t;
    const std::string& d = t.path();
    t.Write("sub/real.txt", "r");
    fs::create_symlink("sub/real.txt", d + "one");
    fs::create_symlink(d + "one", d + "two");
    fs::create_symlink("missing.txt", d + "sub/dangling");
    fs::create_symlink("loopb", d + "loopa");
    fs::create_symlink("loopa", d + "loopb");
    std::string r;
    ASSERT_TRUE(FileReplace::ResolveLinks(d + "two", r));
    EXPECT_EQ(r, d + "sub/real.txt");
    ASSERT_TRUE(FileReplace::ResolveLinks(d + "sub/dangling", r));
    EXPECT_EQ(r, d + "sub/missing.txt");
    ASSERT_TRUE(FileReplace::ResolveLinks(d + "plain", r));
    EXPECT_EQ(r, d + "plain");
    EXPECT_FALSE(FileReplace::ResolveLinks(d + "loopa", r));
}

// While a replacement is written the old file is untouched and the new
// bytes sit in one hidden temporary file; Commit swaps them in one step and
// flushes the folder, a failure or Abort leaves only the old file.
TEST(FileReplace, CommitSwapsAtOnceAndFailuresLeaveOnlyTheOldFile) {
    ScratchFolder t;
    const std::string p = t.Write("a.txt", "old");
    std::vector<std::string> synced;
    FileReplace::SetFolderSyncHookForTesting([&](const std::string& f) { synced.push_back(f); });

    FileReplace r;
    ASSERT_EQ(r.Begin(p), FileReplace::Done);
    ASSERT_TRUE(r.Write("new", 3));
    const std::vector<std::string> during = Names(t.path());
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[1], "a.txt");
    EXPECT_TRUE(TempFiles::IsTemporaryName(during[0]));
    EXPECT_EQ(qwtest::ReadFile(p), "old");
    std::string seen;
    ASSERT_EQ(r.Commit([&](const std::string& temp) {
        seen = qwtest::ReadFile(temp);
        return true;
    }),
              FileReplace::Done);
    EXPECT_EQ(seen, "new");
    EXPECT_EQ(qwtest::ReadFile(p), "new");
    EXPECT_EQ(synced, std::vector<std::string>{t.path()});

    ASSERT_EQ(r.Begin(p), FileReplace::Done);
    r.Write("part", 4);
    EXPECT_EQ(r.Commit({}, true), FileReplace::WriteFailed);
    ASSERT_EQ(r.Begin(p), FileReplace::Done);
    r.Write("bad", 3);
    EXPECT_EQ(r.Commit([](const std::string&) { return false; }), FileReplace::VerifyFailed);
    {
        FileReplace dropped;
        ASSERT_EQ(dropped.Begin(p), FileReplace::Done);
        dropped.Write("never", 5);
    }
    EXPECT_EQ(qwtest::ReadFile(p), "new");
    EXPECT_EQ(Names(t.path()), std::vector<std::string>{"a.txt"});
    FileReplace::SetFolderSyncHookForTesting({});

    // A new file gets the usual mode; a missing folder cannot be written.
    EXPECT_EQ(FileReplace::Replace(t.path() + "b.txt", {{"b", 1}}), FileReplace::Done);
    EXPECT_EQ(qwtest::ReadFile(t.path() + "b.txt"), "b");
    EXPECT_EQ(FileReplace::Replace(t.path() + "no/c.txt", {{"c", 1}}), FileReplace::OpenFailed);
    EXPECT_EQ(FileReplace::Replace(t.path() + "sub/", {{"c", 1}}), FileReplace::OpenFailed);
}

TEST(TempFiles, NamesAreHiddenRecognisableAndFitTheNameLimit) {
    long pid = 0;
    const std::string place = TempFiles::PlaceTag();
    ASSERT_EQ(place.size(), 8u);
    EXPECT_EQ(place.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string n = TempFiles::MakeName("P1234567.zc");
    // Where it was made, then which process made it.
    EXPECT_EQ(n.rfind(".P1234567.zc." + place + "-" + std::to_string(::getpid()) + "-", 0), 0u) << n;
    ASSERT_TRUE(TempFiles::IsTemporaryName(n, &pid));
    EXPECT_EQ(pid, static_cast<long>(::getpid()));
    EXPECT_NE(TempFiles::MakeName("P1234567.zc"), n);

    // A long UTF-8 name is shortened between characters.
    std::string longName;
    while (longName.size() < NAME_MAX) longName += "\xC3\x9C";  // "Ü"
    const std::string shortened = TempFiles::MakeName(longName);
    EXPECT_LE(shortened.size(), static_cast<std::size_t>(NAME_MAX));
    EXPECT_TRUE(TempFiles::IsTemporaryName(shortened));
    EXPECT_EQ((shortened.find('.', 1) - 1) % 2, 0u);  // whole two-byte characters

    // A claim name is one too, a new one each time, and says the name it claims.
    const std::string claim = TempFiles::MakeClaimName("P1234567.zc");
    EXPECT_EQ(claim.rfind(".P1234567.zc." + place + "-", 0), 0u);
    ASSERT_TRUE(TempFiles::IsTemporaryName(claim, &pid));
    EXPECT_EQ(pid, static_cast<long>(::getpid()));
    EXPECT_TRUE(TempFiles::IsLeftOver("", claim));
    EXPECT_NE(TempFiles::MakeClaimName("P1234567.zc"), claim);
    const std::string shortClaim = TempFiles::MakeClaimName(longName);
    EXPECT_LE(shortClaim.size(), static_cast<std::size_t>(NAME_MAX));
    EXPECT_TRUE(TempFiles::IsTemporaryName(shortClaim));

    // Names an earlier version made, without a place, are still ours, and
    // hidden.
    for (const char* earlier : {".a.zc.12-3.qwtmp", ".a.zc.12-3.claim-0123456789abcdef.qwtmp"}) {
        ASSERT_TRUE(TempFiles::IsTemporaryName(earlier, &pid)) << earlier;
        EXPECT_EQ(pid, 12);
        EXPECT_TRUE(TempFiles::IsLeftOver("", earlier)) << earlier;
    }
    ASSERT_TRUE(TempFiles::IsTemporaryName(".a-b.zc.0badf00d-12-3.qwtmp", &pid));
    EXPECT_EQ(pid, 12);

    for (const char* other :
         {"a.zc", ".qwtmp", ".a.zc.12.qwtmp", ".a.zc.x-1.qwtmp", "a.zc.1-2.qwtmp", ".a.zc.1-2.qwtmp~",
          ".a.zc.12345678901-2.qwtmp", ".a.zc.claim-0123456789abcdef.qwtmp", ".a.zc.1-2.claim-0123.qwtmp",
          ".a.zc.1-2.claim-0123456789ABCDEF.qwtmp", ".a.zc.0badf00-1-2.qwtmp", ".a.zc.0BADF00D-1-2.qwtmp",
          ".a.zc.0badf00g-1-2.qwtmp", ".a.zc.0badf00d-1-2-3.qwtmp", ".a.zc.0badf00d--2.qwtmp",
          ".a.zc.0badf00d-1-.qwtmp", "a.zc.0badf00d-1-2.qwtmp"})
        EXPECT_FALSE(TempFiles::IsTemporaryName(other)) << other;
}

// A place is one host and one process-id namespace: a writer on another
// machine or in a sandbox says another place, and the sweep never judges
// its names by the process ids here. This process says the place of its
// own host and namespace, read as the names' maker reads them.
TEST(TempFiles, ThePlaceIsTheHostAndTheProcessIdNamespace) {
    const std::string host = "bat-lab", ns = "pid:[4026531836]";
    const std::string tag = TempFiles::PlaceTagOf(host, ns);
    EXPECT_EQ(tag.size(), 8u);
    EXPECT_EQ(TempFiles::PlaceTagOf(host, ns), tag);
    const struct {
        const char* what;
        std::string host, ns;
    } elsewhere[] = {
        {"another host", "bat-lab2", ns},
        {"another namespace", host, "pid:[4026532201]"},
        {"the namespace unknown", host, ""},
    };
    for (const auto& e : elsewhere) EXPECT_NE(TempFiles::PlaceTagOf(e.host, e.ns), tag) << e.what;

    char here[256] = {};
    ASSERT_EQ(::gethostname(here, sizeof here - 1), 0);
    char hereNs[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", hereNs, sizeof hereNs - 1);
    EXPECT_EQ(TempFiles::PlaceTag(),
              TempFiles::PlaceTagOf(here, n > 0 ? std::string_view(hereNs, static_cast<std::size_t>(n)) : ""));
}

// The sweep removes only our own leftovers of processes that are gone:
// temporary files and bare numbered reservations last changed before this
// process started.
TEST(TempFiles, SweepRemovesOnlyStaleLeftOversOfOurs) {
    ScratchFolder t;
    const std::string& d = t.path();
    const std::string mine = TempNameFor("b.zc", ::getpid());  // an earlier run under our id
    const std::string running = TempNameFor("c.zc", ::getppid());
    const std::string gone = TempNameFor("a.zc", kGonePid);
    for (const std::string& name : {gone, mine, running}) t.Write(name, "partial copy");
    t.Write("e_0001.zc", "");  // empty, but the user's own
    t.Write("g.zc", "");
    auto reserve = [&](const std::string& name, const std::string& bytes) {
        t.Write(name, bytes);
        const int fd = ::open((d + name).c_str(), O_WRONLY);
        TempFiles::MarkReservation(fd);
        ::close(fd);
    };
    reserve("d_0001.zc", "");
    reserve("f_0002.zc", "written");  // filled: no longer a reservation
    reserve("h.zc", "");              // not a numbered name
    fs::create_directories(d + TempNameFor("dir.zc", kGonePid));

    EXPECT_TRUE(TempFiles::IsLeftOver(d, gone));
    EXPECT_TRUE(TempFiles::IsLeftOver(d, "d_0001.zc"));
    EXPECT_FALSE(TempFiles::IsLeftOver(d, "e_0001.zc"));
    EXPECT_FALSE(TempFiles::IsLeftOver(d, "f_0002.zc"));

    // Everything here is younger than the real start: nothing goes.
    const auto before = Names(d);
    TempFiles::SetProcessStartForTesting({0, 0});
    TempFiles::SweepStale(d);
    EXPECT_EQ(Names(d), before);

    // Root can show that another user's leftovers stay.
    reserve("o_0001.zc", "");
    const bool asRoot = ::chown((d + "o_0001.zc").c_str(), 4242, 4242) == 0;
    if (!asRoot) fs::remove(d + "o_0001.zc");

    // As seen by a process started a minute from now.
    timespec later{};
    ::clock_gettime(CLOCK_REALTIME, &later);
    later.tv_sec += 60;
    TempFiles::SetProcessStartForTesting(later);
    TempFiles::SweepStale(d);
    std::vector<std::string> expected = {running, TempNameFor("dir.zc", kGonePid), "e_0001.zc", "f_0002.zc", "g.zc",
                                         "h.zc"};
    if (asRoot) expected.push_back("o_0001.zc");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(d), expected);

    // Once per folder and process: a later leftover waits for the next run.
    t.Write(TempNameFor("z.zc", kGonePid), "x");
    TempFiles::SweepStale(d);
    EXPECT_TRUE(fs::exists(d + TempNameFor("z.zc", kGonePid)));
    TempFiles::SetProcessStartForTesting({0, 0});
}

// A process id is asked about only where it was given: a temporary or
// claim file made in another process-id namespace or on another host (a
// sandbox, or another machine writing the same shared folder) may belong to
// a live writer whatever its id says here, and stays until it has been
// left unchanged for a day. Names made here, and names of the earlier
// pattern that says no place, are judged by their process as before.
TEST(TempFiles, SweepAsksAboutAProcessOnlyWhereItRunsAndWaitsADayForOthers) {
    ScratchFolder t;
    const std::string& d = t.path();
    const std::string here = TempFiles::PlaceTag(), elsewhere = ElsewhereTag();
    const long running = ::getppid();
    const struct Case {
        const char* what;
        std::string name;
        bool goesAtOnce, goesAfterADay;
    } cases[] = {
        {"made here, process gone", TempNameFor("a.zc", kGonePid, here), true, true},
        {"made here, process running", TempNameFor("b.zc", running, here), false, false},
        {"earlier pattern, process gone", TempNameFor("c.zc", kGonePid), true, true},
        {"earlier pattern, process running", TempNameFor("d.zc", running), false, false},
        {"made elsewhere, id gone here", TempNameFor("e.zc", kGonePid, elsewhere), false, true},
        {"made elsewhere, id running here", TempNameFor("f.zc", running, elsewhere), false, true},
    };
    for (const Case& c : cases) t.Write(c.name, "partial copy");
    // A live writer elsewhere between claiming its name and moving its file
    // over the claim.
    TempFiles::SetWriterForTesting(elsewhere, kGonePid);
    const std::string claim = TempFiles::MakeClaimName("g.zc");
    TempFiles::SetWriterForTesting({}, 0);
    t.Write(claim, "whole g.zc");
    t.Write("g.zc", "");

    StartIn(60);
    TempFiles::SweepStale(d);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(d + c.name), !c.goesAtOnce) << c.what;
    EXPECT_EQ(qwtest::ReadFile(d + claim), "whole g.zc");
    EXPECT_EQ(qwtest::ReadFile(d + "g.zc"), "");

    // Left a day: its writer is taken for gone, and its naming finished.
    StartIn(24 * 60 * 60 + 60);
    TempFiles::SweepStale(d);
    TempFiles::SetProcessStartForTesting({0, 0});
    for (const Case& c : cases) EXPECT_EQ(fs::exists(d + c.name), !c.goesAfterADay) << c.what;
    EXPECT_FALSE(fs::exists(d + claim));
    EXPECT_EQ(qwtest::ReadFile(d + "g.zc"), "whole g.zc");
}

// A stale claim name's file is whole: where the name it claims is an
// empty regular file of ours (its process was killed between claiming the
// name and moving the file over the claim), the file takes the name; else
// it goes as any stale temporary file and the name stays as it was. A name
// shortened in its claim name is told from names that start alike.
TEST(TempFiles, SweepFinishesANamingWhoseNameIsClaimedAndRemovesTheRest) {
    ScratchFolder t;
    const std::string& d = t.path();
    std::string stem;
    while (stem.size() < 250) stem += "\xC3\x9C";  // "Ü"; with ".wav" 254 bytes
    enum At { Nothing, Claim, Written, Link };
    const struct Case {
        std::string name;
        At at;  // what the name is before the sweep
    } cases[] = {{"claimed.zc", Claim},
                 {"unclaimed.zc", Nothing},
                 {"written.zc", Written},
                 {"link.zc", Link},
                 {stem + ".wav", Claim}};
    t.Write("empty", "");
    t.Write(stem + ".zc", "");  // starts as the long name does, claimed by none
    for (const Case& c : cases) {
        t.Write(TempFiles::MakeClaimName(c.name), "whole " + c.name);
        if (c.at == Claim) t.Write(c.name, "");
        if (c.at == Written) t.Write(c.name, "another file");
        if (c.at == Link) fs::create_symlink("empty", d + c.name);
    }

    // Younger than this process: its own, still at work.
    const auto before = Names(d);
    TempFiles::SetProcessStartForTesting({0, 0});
    TempFiles::SweepStale(d);
    EXPECT_EQ(Names(d), before);

    timespec later{};
    ::clock_gettime(CLOCK_REALTIME, &later);
    later.tv_sec += 60;
    TempFiles::SetProcessStartForTesting(later);
    TempFiles::SweepStale(d);
    TempFiles::SetProcessStartForTesting({0, 0});
    std::vector<std::string> expected = {"empty", stem + ".zc"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.at != Nothing) expected.push_back(c.name);
        if (c.at == Claim) {
            EXPECT_EQ(qwtest::ReadFile(d + c.name), "whole " + c.name);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(d), expected);
    EXPECT_EQ(qwtest::ReadFile(d + "written.zc"), "another file");
    EXPECT_TRUE(fs::is_symlink(d + "link.zc"));
    EXPECT_EQ(qwtest::ReadFile(d + "empty"), "");
    EXPECT_EQ(qwtest::ReadFile(d + stem + ".zc"), "");
}

TEST(TempFiles, ScratchFilesLeaveNoName) {
    ScratchFolder t;
    const int fd = TempFiles::CreateScratch(t.path());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "abc", 3), 3);
    EXPECT_TRUE(Names(t.path()).empty());
    ::close(fd);
    EXPECT_TRUE(Names(t.path()).empty());
}
