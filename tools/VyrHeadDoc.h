#pragma once
// The folder header tool's document: the ZC call files of one folder, their
// selection, a GPS file's waypoints and tracks, and the commands that read
// every header into the table "header.txt" and write an edited table back,
// write the locality report "LocRep.txt", put positions into headers, write
// a waypoint file, and repair division ratios and start times.
//
// Every header is rewritten whole through a temporary file (vyrFile's
// in-place update); a file is never written in place and never replaced by
// a rename. The document asks and tells through its Prompts: a window sets
// them to its dialogs and message boxes, a test to its answers. A prompt
// left empty answers No / Cancel and shows nothing.
//
// Paths are the file system's bytes; folder paths end with '/'. The
// commands run on the calling thread to their end and report progress
// (Prompts::progress) after every file, where a window keeps itself live
// and may ask to stop (Prompts::stop). One thread at a time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/VRT64.h"
#include "formats/vyrFile.h"
#include "positions/GPSdata.h"

// The position typed into "Enter manual": degrees (not negative) with
// hemispheres 0 N / 1 S and 0 E / 1 W, elevation in whole metres.
struct VyrHeadManualPosition {
    int datumIndex = 0;
    int elevation = 0;
    double latitude = 0;
    double longitude = 0;
    int latitudeSign = 0;
    int longitudeSign = 0;
};

// Where the tool starts: the tree and GPS-file paths of the set of paths in
// use and the manual position.
struct VyrHeadSettings {
    std::string treePath;
    std::string gpsPath;
    VyrHeadManualPosition manual;
};

class VyrHeadDoc {
public:
    // Position list items carry a number: waypoint index + 1, or kTrackItem
    // + track index + 1; 0 is no item.
    static constexpr std::uint32_t kTrackItem = 0x80000000u;
    struct PositionItem {
        std::string text;
        std::uint32_t number = 0;
    };

    struct Prompts {
        std::function<bool(const std::string& text)> askYesNo;     // true = Yes
        std::function<bool(const std::string& text)> askOkCancel;  // true = OK
        std::function<void(const std::string& text)> warn;
        std::function<void(const std::string& text)> inform;
        // "Modify Division Ratios": fix mode asks From and To, set mode To.
        std::function<bool(bool fixMode, long selected, int& from, int& to)> chooseDivRatio;
        // "Correct times": both times start at the first file's start time
        // (whole seconds) and renaming ticked; true on OK.
        std::function<bool(VRT64& oldTime, VRT64& newTime, bool& rename)> chooseTimes;
        // "Waypoint Selected": the altitude in metres.
        std::function<bool(double& altitude)> chooseAltitude;
        std::function<bool(VyrHeadManualPosition& position)> enterManual;
        // Save dialog of the waypoint file; starts at the remembered path.
        std::function<bool(std::string& path)> chooseWayfile;
        // A file being worked on (folder, name); called for each file.
        std::function<void(const std::string& folder, const std::string& name)> progress;
        // True when the user asked to stop (the locality report's STOP).
        std::function<bool()> stop;
    };

    // Starts from the paths of the set in use and the manual position; the
    // window keeps them in the settings (GetTreePath() and the like).
    explicit VyrHeadDoc(const VyrHeadSettings& start = {});
    VyrHeadDoc(const VyrHeadDoc&) = delete;
    VyrHeadDoc& operator=(const VyrHeadDoc&) = delete;

    Prompts& prompts() { return prompts_; }

    // ---- the file list ----
    // Lists the ZC files of folder (sorted by name, every one selected) and
    // notes whether "header.txt" is there.
    void SetFolder(const std::string& folder);
    const std::string& GetFolder() const { return folder_; }
    const std::vector<std::string>& Files() const { return files_; }
    int GetFileCount() const { return static_cast<int>(files_.size()); }
    void SetSelected(int index, bool selected);
    void SelectAll();
    bool IsSelected(int index) const;
    long GetSelectedCount() const;
    bool HeaderFileFound() const { return headerFileFound_; }

    // ---- paths ----
    void SetTreePath(const std::string& path) { treePath_ = path; }
    const std::string& GetTreePath() const { return treePath_; }
    void SetGpsFilePath(const std::string& path) { gpsPath_ = path; }
    const std::string& GetGpsFilePath() const { return gpsPath_; }
    const std::string& GetWayfilePath() const { return wayfilePath_; }
    const VyrHeadManualPosition& GetManualPosition() const { return manual_; }

    // ---- positions ----
    // Loads the GPS file and makes the position items; false when the file
    // could not be read whole (what was read is listed; the reason is in
    // GetGpsError).
    bool ListPositions();
    // A chosen GPS file: becomes the GPS file path and is listed.
    bool ChooseGpsFile(const std::string& path);
    const std::vector<PositionItem>& PositionItems() const { return positionItems_; }
    void SetSelectedPosition(std::uint32_t number) { selectedPosition_ = number; }
    const GPSdata& Gps() const { return gps_; }
    std::string GetGpsError() const { return gps_.errorText(); }
    // One line of the waypoint file; reset starts the numbering at 1 and
    // gives "".
    std::string FormatWaypointLine(const waypoint& w, const std::string& name, bool reset);

    // ---- commands ----
    void Download();
    void Upload();
    void LocalityReport();
    void Waypoint();
    void Track();
    void EnterManual();
    void MakeWaypointFile();
    void FixDivratio();
    void SetDivratio();
    void CorrectTimes();
    void RepairFiletimes();

    // Names of files a command could not rewrite, in order, since the
    // command began (also shown in the command's warning).
    const std::vector<std::string>& Failures() const { return failures_; }

    // The table's file name in the folder.
    static constexpr const char* kTableName = "header.txt";
    static constexpr const char* kReportName = "LocRep.txt";

private:
    bool Ask(const std::string& text);
    void Warn(const std::string& text);
    void Progress(const std::string& name);
    bool Stopped();
    // The selected names in list order; with allWhenNone, every name when
    // none is selected.
    std::vector<std::string> Selection(bool allWhenNone) const;
    bool RefuseEmpty();
    bool RefuseNoneSelected();
    // Puts one position into every selected file; false when a header could
    // not be written and stopAtFailure.
    void WritePositions(const waypoint& w);
    int Rewrite();  // vyrFile::UpdateHeaderInFile with failures noted

    Prompts prompts_;
    std::string folder_;
    std::vector<std::string> files_;
    std::vector<char> selected_;
    bool headerFileFound_ = false;
    std::string treePath_, gpsPath_, wayfilePath_;
    VyrHeadManualPosition manual_;
    GPSdata gps_;
    std::vector<PositionItem> positionItems_;
    std::uint32_t selectedPosition_ = 0;
    vyrFile work_;
    int wayLine_ = 1;
    std::vector<std::string> failures_;
};
