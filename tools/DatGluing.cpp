/*
 * Joins the ZC files of a folder into one DAT stream and a text index. The names are collected and
 * sorted first, then both outputs are opened, and each file is loaded, checked and appended to
 * both. Time is carried from file to file by two values: the end of the previous file, which
 * guards the order, and the last point written, from which the next gap is measured. Once both
 * outputs are open, every way out goes through one closing step.
 */
#include "tools/DatGluing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/VRT64.h"
#include "formats/DatStreamWriter.h"
#include "formats/vyrFile.h"

namespace fs = std::filesystem;

namespace {

// Gaps between files are coded as intervals, a byte for every 18 minutes or
// so: a start time that is no time of the recorders' era (an unset header
// time, a hostile one) would code centuries of gap. Such a file is skipped
// like an unreadable one.
bool IsRecordingTime(const VRT64& t) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, us = 0;
    return t != VRT64(VRT64::Invalid) && t.GetFields(y, mo, d, h, mi, s, us) && y >= 1970 && y < 2100;
}

}  // namespace

// Failures come back in the result's outcome and message. Skipped files do not change the outcome,
// so a finished run may still list some.
DatGluing::Result DatGluing::Run(const std::string& folderIn,
                                 const std::function<bool(const std::string& path)>& progress) {
    Result r;
    std::string folder = folderIn;
    if (folder.empty() || folder.back() != '/') folder += '/';

    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        r.outcome = Outcome::Failed;
        r.message = "Error in Source Path";
        return r;
    }
    std::vector<std::string> names;
    // A listing error ends the loop through ec and is reported below, so a half-read folder is not
    // glued.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so that one entry whose kind can't be read is passed over without
        // ending the listing.
        std::error_code kindError;
        if (!it->is_regular_file(kindError)) continue;
        const std::string name = it->path().filename().string();
        if (PathString(name).IsZcFileName()) names.push_back(name);
    }
    if (ec) {
        r.outcome = Outcome::Failed;
        r.message = "Error in Source Path";
        return r;
    }
    // Directory order is unspecified. Name order has to be time order too, or the job ends as
    // OutOfOrder.
    std::sort(names.begin(), names.end());

    FileReplace indexFile;
    std::FILE* index = indexFile.BeginStream(folder + kIndexName);
    if (!index) {
        r.outcome = Outcome::Failed;
        r.message = "Text File failed to open";
        return r;
    }
    DatStreamWriter dat;
    if (dat.Open(folder + kDatName) != 1) {
        // The index is already open at this point, so it is closed and dropped rather than
        // committed.
        std::fclose(index);
        indexFile.Abort();
        r.outcome = Outcome::Failed;
        r.message = "DAT File failed to open";
        return r;
    }

    vyrFile file;
    file.SetRingSize(0x4000);
    VRT64 previousEnd(0);
    VRT64 lastPoint(0);
    bool writeFailed = false;
    // Only a complete run gets the recording's end mark, but a stopped one still commits its rows.
    // The stream's error flag must be read before fclose, and the stream closed before the commit.
    auto closeAll = [&](bool complete) {
        if (complete) dat.MarkRecordingEnd(previousEnd);
        const bool indexFailed = std::ferror(index) != 0;
        std::fclose(index);
        const bool datOk = dat.Finish() >= 0 && dat.TakeErrorText().empty();
        const bool indexOk = indexFile.Commit({}, indexFailed) == FileReplace::Done;
        writeFailed = !datOk || !indexOk;
    };

    for (const std::string& name : names) {
        const std::string path = folder + name;
        // Asked before loading, so it also sees files that are then skipped.
        if (progress && !progress(path)) {
            closeAll(false);
            r.outcome = Outcome::Stopped;
            r.message = "Process aborted by user";
            return r;
        }
        const int loaded = file.LoadFile(folder, name);
        if (loaded == 1 || !file.IsHeaderValid()) {
            r.skipped.push_back(path);
            continue;
        }
        const VRT64 start = file.GetStartTime();
        const int points = file.GetPointCount();
        // Point times count from the file's own first point, so points at 50, 150 and 300 put the
        // end 250 after the start. A file without points ends where it starts.
        const VRT64 end =
            points > 0 ? start + static_cast<std::int64_t>(file.GetTime(points - 1) - file.GetTime(0)) : start;
        if (!IsRecordingTime(start) || !IsRecordingTime(end)) {
            r.skipped.push_back(path);
            continue;
        }
        // A file starting exactly at the previous end is accepted, with a gap of 0.
        if (start < previousEnd) {
            closeAll(false);
            r.outcome = Outcome::OutOfOrder;
            r.message = "File starts before end of last";
            return r;
        }
        previousEnd = end;
        // The stream's header comes from the first file actually glued, not the first name, since
        // skipped files leave the count at 0. Setting lastPoint to its start makes the first gap
        // 0.
        if (r.glued == 0) {
            dat.SetSectorTime(start);
            dat.WriteHeaderSector();
            dat.SetDivRatio(file.GetDivRatio());
            dat.SetTexts("Glued   ", file.GetTape());
            dat.SetIdCode(file.GetNote());
            dat.BeginRecording(start);
            lastPoint = start;
        }
        // Leads from the last point written to this file's first one: if the previous file ended
        // at 250 and this one starts at 1000, the interval is 750. The loop therefore begins with
        // the second point.
        dat.AddInterval(start.GetValue() - lastPoint.GetValue());
        for (int i = 1; i < points; ++i)
            dat.AddInterval(static_cast<std::int64_t>(file.GetTime(i)) - file.GetTime(i - 1));
        lastPoint = end;

        std::fprintf(index, "File: %s\n", name.c_str());
        std::fprintf(index, "Start: %s\n", start.Format("YYYYMMDD hhmmssdddddd").c_str());
        std::fprintf(index, "End: %s\n", end.Format("YYYYMMDD hhmmssdddddd").c_str());
        std::fprintf(index, "Tape: %s\n", file.GetTape().c_str());
        std::fprintf(index, "Date: %s\n", file.GetDate().c_str());
        std::fprintf(index, "Loc: %s\n", file.GetLoc().c_str());
        std::fprintf(index, "Species: %s\n", file.GetSpecies().c_str());
        std::fprintf(index, "Spec: %s\n", file.GetSpec().c_str());
        std::fprintf(index, "Note: %s\n", file.GetNote().c_str());
        std::fprintf(index, "Note1: %s\n", file.GetNote1().c_str());
        std::fprintf(index, "Lat: %f\n", file.GetLatitude());
        std::fprintf(index, "Lon: %f\n", file.GetLongitude());
        std::fprintf(index, "Ele: %d\n\n", file.GetAltitude());
        // Counted only after the file is in both outputs.
        ++r.glued;
    }
    closeAll(true);
    if (writeFailed) {
        r.outcome = Outcome::Failed;
        r.message = "Output File Error";
    }
    return r;
}
