#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "positions/GpsMapPage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

// Names with quotes and script end tags, a name in UTF-8, species texts
// with markup; two recordings share a place.
GpsMapPage AwkwardPage() {
    GpsMapPage page;
    page.recordings = {
        {"q\"uo'te </script><script>document.title='owned'</script>.00#", 51.5, -0.25, 12,
         "Pip pip <img src=x onerror=alert(1)></script>"},
        {"no position.zc", 0, 0, 0, " blank species"},
        {"N\xc3\xa4"
         "cht \xe5\xa4\x9c.00#",
         51.5, -0.25, -3, std::string("Myo\xe9 \"dau\"")},
        {"south.01#", 50.5, -1.25, 100, ""},
    };
    page.track = {{51.4, -0.3}, {51.4004, -0.3004}, {51.45, -0.26}, {51.5, -0.25}};
    return page;
}

TEST(GpsMapPage, CentreFromRecordingsElseTrackElseNothing) {
    GpsMapPage page = AwkwardPage();
    double lat = 0, lon = 0;
    ASSERT_TRUE(page.Centre(lat, lon));
    EXPECT_DOUBLE_EQ(lat, (51.5 + 51.5 + 50.5) / 3);  // the recording at 0, 0 does not count
    EXPECT_DOUBLE_EQ(lon, (-0.25 - 0.25 - 1.25) / 3);

    page.recordings = {{"a.00#", 0, 0, 0, ""}, {"b.00#", 0.0009, -0.0009, 0, ""}};  // both below a thousandth
    ASSERT_TRUE(page.Centre(lat, lon));
    EXPECT_DOUBLE_EQ(lat, (51.4 + 51.4004 + 51.45 + 51.5) / 4);

    page.track.clear();
    EXPECT_FALSE(page.Centre(lat, lon));
    EXPECT_EQ(page.Html(), "");
    qwtest::ScratchDir dir;
    EXPECT_FALSE(page.Write(dir.path()));
    EXPECT_NE(page.errorText.find("nothing to show"), std::string::npos);
    EXPECT_FALSE(qwtest::Exists(dir.File(GpsMapPage::kFileName)));
}

TEST(GpsMapPage, DataCannotLeaveItsScript) {
    GpsMapPage page = AwkwardPage();
    page.scriptAddress = "https://maps.example/api/js?v=3.9&sensor=false";
    page.key = "k&y'<";
    const std::string html = page.Html();
    EXPECT_NE(html.find("<script src='https://maps.example/api/js?v=3.9&amp;sensor=false&amp;key=k%26y%27%3C'>"),
              std::string::npos);
    // The only script end tags are the page's own four.
    int ends = 0;
    for (std::size_t at = html.find("</script"); at != std::string::npos; at = html.find("</script", at + 1)) ++ends;
    EXPECT_EQ(ends, 4);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("\\u003c/script>\\u003cscript>"), std::string::npos);
    // Every name and species reaches markup only through the escaping function.
    EXPECT_NE(html.find("escapeHtml(bats[0])"), std::string::npos);
    EXPECT_NE(html.find("escapeHtml(bats[5])"), std::string::npos);
    // The data itself is JSON; the icon kind follows the species' first character.
    const std::size_t from = html.find("window.mapData = ") + 17;
    const nlohmann::json data = nlohmann::json::parse(html.substr(from, html.find(";\n", from) - from));
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[0][0], page.recordings[0].name);
    EXPECT_EQ(data[0][5], page.recordings[0].species);
    EXPECT_EQ(data[2][5], "Myo\xc3\xa9 \"dau\"");  // Windows-1252 species as UTF-8
    EXPECT_EQ(data[0][6], "bat");
    EXPECT_EQ(data[1][6], "not_bat");
    EXPECT_EQ(data[3][6], "bat");
    EXPECT_EQ(data[2][3], 2);
    EXPECT_EQ(data[2][4], "-3");
}

TEST(GpsMapPage, TrackRowsAndWriting) {
    GpsMapPage page = AwkwardPage();
    page.track = {{0.0004, -0.0002}, {1.0001, 2.0001}, {1.0009, 2.0009}, {1.0011, 2.0009}};
    const std::vector<MapTrackPoint> rows = page.TrackRows();
    ASSERT_EQ(rows.size(), 2u);  // the same thousandth (truncated) collapses; 0, 0 equals the start
    EXPECT_DOUBLE_EQ(rows[0].latitude, 1.0001);
    EXPECT_DOUBLE_EQ(rows[1].latitude, 1.0011);

    qwtest::ScratchDir dir;
    ASSERT_TRUE(page.Write(dir.path())) << page.errorText;
    const std::string text = qwtest::ReadFile(dir.File(GpsMapPage::kFileName));
    EXPECT_EQ(text.rfind("<!-- saved from url=(0014)about:internet -->\r\n<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
    // A page that cannot be written is reported; nothing is left behind.
    EXPECT_FALSE(page.Write(dir.path() + "missing/"));
    EXPECT_NE(page.errorText.find("Cannot write the map page"), std::string::npos);
}

// ---- the page in a headless browser ----------------------------------------------

std::string PercentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The records of one kind the stub wrote into the dumped document.
std::vector<nlohmann::json> Records(const std::string& dom, const std::string& kind) {
    std::vector<nlohmann::json> out;
    const std::string start = "class=\"stub-" + kind + "\" data-rec=\"";
    for (std::size_t at = dom.find(start); at != std::string::npos; at = dom.find(start, at + 1)) {
        const std::size_t from = at + start.size();
        out.push_back(nlohmann::json::parse(PercentDecoded(dom.substr(from, dom.find('"', from) - from))));
    }
    return out;
}

TEST(GpsMapPageInBrowser, MarkersTitlesAndCentreWithTheMapScriptStubbed) {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium is missing (Debian package chromium): the page is not tried in a browser";
    qwtest::ScratchDir dir("map");
    GpsMapPage page = AwkwardPage();
    page.scriptAddress = "file://" QW_TEST_DATA "/map/map-stub.js";
    ASSERT_TRUE(page.Write(dir.path())) << page.errorText;
    // The browser makes its own socket in a folder below TMPDIR: it gets a
    // short folder of its own.
    qwtest::ShortScratchDir browserTemp;
    ASSERT_FALSE(browserTemp.path.empty()) << std::strerror(errno);
    // A script that slipped out of the data could open a dialog, which
    // never closes in a headless browser: the time limit makes that a failure.
    const std::string cmd = "TMPDIR='" + browserTemp.path +
                            "' timeout -k 5 60 chromium --headless --no-sandbox --disable-gpu --no-first-run "
                            "--disable-crash-reporter --disable-breakpad --user-data-dir='" +
                            dir.path() +
                            "profile' --allow-file-access-from-files --enable-logging=stderr --v=0 "
                            "--dump-dom 'file://" +
                            dir.path() + GpsMapPage::kFileName + "' >'" + dir.path() + "dom.html' 2>'" + dir.path() +
                            "log.txt'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << qwtest::ReadFile(dir.path() + "log.txt");
    const std::string dom = qwtest::ReadFile(dir.path() + "dom.html");
    const std::string log = qwtest::ReadFile(dir.path() + "log.txt");

    EXPECT_TRUE(Records(dom, "error").empty()) << dom;
    EXPECT_EQ(log.find("Uncaught"), std::string::npos) << log;
    EXPECT_EQ(dom.find("<title>owned"), std::string::npos);

    const auto maps = Records(dom, "map");
    ASSERT_EQ(maps.size(), 1u) << dom;
    const double lat = maps[0]["lat"], lng = maps[0]["lng"];
    EXPECT_TRUE(std::isfinite(lat) && std::isfinite(lng));
    EXPECT_NEAR(lat, (51.5 + 51.5 + 50.5) / 3, 1e-4);
    EXPECT_NEAR(lng, (-0.25 - 0.25 - 1.25) / 3, 1e-4);

    const auto markers = Records(dom, "marker");
    ASSERT_EQ(markers.size(), page.recordings.size());
    for (std::size_t i = 0; i < markers.size(); ++i) {
        EXPECT_EQ(markers[i]["title"], page.recordings[i].name);
        EXPECT_TRUE(markers[i]["icon"].get<bool>());
    }
    // Each marker's info text: the name as text, no markup from the data.
    const auto infos = Records(dom, "info");
    ASSERT_EQ(infos.size(), page.recordings.size() - 1) << "the shared place spreads on its second click";
    for (const auto& info : infos) {
        for (const auto& tag : info["tags"]) EXPECT_TRUE(tag == "h4" || tag == "p" || tag == "br") << tag;
    }
    EXPECT_EQ(infos[0]["heading"], "File: " + page.recordings[0].name);
    ASSERT_EQ(Records(dom, "track").size(), 1u);
    EXPECT_EQ(Records(dom, "track")[0]["points"], 3);  // two points in one thousandth
}

}  // namespace
