#pragma once
// The microphone-array tracker: locates echolocating bats in 3-D from the
// times at which one call reaches a fixed array of microphones.
//
// The tracker first learns the array from a microphone position file or an
// array definition file (LoadArrayFile): positions given directly or solved
// from tape-measured distances, a reference frame, optionally a plane that
// bats cannot cross, and the direction in which each microphone points. It
// then reads a TDOA file fix by fix and writes a bat position file
// (ProcessTdoaFile). Every operation writes its progress and doubts to a
// plain-text info report, one line at a time.
//
// Units: lengths in metres, angles in radians inside the object (degrees in
// files and texts), azimuth counter-clockwise from +x, elevation upward, a
// right-handed frame with z up; times of arrival are VRT64 values; speed of
// sound in metres per second. Channels are numbered 1 to n, channel k being
// microphone k; accessors given a channel outside 1 to n return 0 and zeros.
//
// Results: 1 success, 0 nothing done, negative codes per operation.
// Messages the user must see go to the notifier (text and whether it is a
// warning); the caller decides how to show them. Without a notifier they are
// only kept as the last message.
//
// Threads: one thread runs the operations; the status callback runs on that
// thread. RequestAbort may be called from any thread (or from the callback)
// while an operation runs; nothing else may be called meanwhile.
#include <atomic>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/VRT64.h"
#include "core/VRcalc.h"
#include "positions/BatPos.h"
#include "positions/TrackerChannel.h"

class TrackerTextFile;

// Progress of a long operation: code 1 with a status text, code 5 (empty
// text) after each fix whose position was solved and written. The callee
// owns its copy of the text.
using TrackerStatusCallback = std::function<void(int code, std::string text)>;

class Tracker {
public:
    // Angles are kept in radians and written in degrees.
    static constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

    // A message box's text and whether it carries the warning icon.
    using Notifier = std::function<void(const std::string& text, bool warning)>;

    // Referenced positions in centimetres (see GetArrayExtent).
    struct Extent {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
    };

    // Room for the channels and their tables. When it cannot be had (or
    // channels is not positive) the tracker has no storage: it stays
    // harmless and both file operations answer with the memory message.
    explicit Tracker(int channels);
    virtual ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // ---- reports and messages --------------------------------------------
    // The info report's path until a file operation derives its own: the
    // operations use the main file's folder and name up to its first '.'
    // (after the name's first character) plus "_Info.txt", and delete that
    // file first; a name without such a dot keeps the path set here.
    void SetInfoFile(const std::string& path);
    const std::string& GetInfoFile() const { return infoPath_; }
    // An empty function switches the callback off.
    void SetStatusCallback(TrackerStatusCallback callback);
    void SetNotifier(Notifier notifier);
    const std::string& GetLastMessage() const { return lastMessage_; }

    // ---- file operations -------------------------------------------------
    // Reads a microphone position file or an array definition file, solving
    // as its lines demand; the array is cleared first (tolerances, plane and
    // speed of sound stay). 1 the array is ready (at least five microphones
    // in the reference frame), 0 read to its end with fewer, -1 aborted,
    // -2 an F line failed to solve, -3 a three-field R line failed, -4 a
    // syntax error in an F line, -256 no storage, the file cannot be opened,
    // a wrong title or a file error.
    int LoadArrayFile(const std::string& path);
    // Writes the referenced positions, orientations and plane as an array
    // definition file. 1 saved, 0 empty path, -1 cannot be created or a
    // file error (the old file then stays as it was).
    int SaveArrayDefinition(const std::string& path);
    // Why the last SaveArrayDefinition failed; "" after a save.
    const std::string& GetSaveError() const { return saveError_; }
    // Reads the TDOA file and writes the bat position file; the weather
    // path may be empty. The TDOA file is checked before the bat position
    // file is created, and an output that is one of the input files is
    // refused. 1 processed to its end; -1 fewer than four referenced
    // microphones, an output that is an input, the TDOA file cannot be
    // opened, the bat position file cannot be created, or aborted; -256 no
    // storage, not a TDOA file, or a file error.
    int ProcessTdoaFile(const std::string& tdoaPath, const std::string& batPath, const std::string& weatherPath);
    // The running LoadArrayFile or ProcessTdoaFile stops after its line.
    void RequestAbort() { abort_.store(1); }

    // ---- results ---------------------------------------------------------
    int GetMicPosition(int channel, double& x, double& y, double& z) const;  // working position
    // 1 and the angles (radians) when the microphone is oriented, else 0 and 0.0.
    int GetMicOrientation(int channel, double& elevation, double& azimuth) const;
    // Over all channels' referenced positions (unpositioned ones at 0), in
    // centimetres truncated toward 0: left x_min*100 - 0.5, top y_min*100 - 0.5,
    // right x_max*100 + 0.5, bottom y_max*100 + 0.5; likewise lowest and
    // highest z.
    Extent GetArrayExtent(int& lowestZ, int& highestZ) const;
    int GetBatPosition(double& x, double& y, double& z) const;  // the last solved fix; 1
    bool IsArrayReady() const { return arrayReady_ != 0; }

    // ---- services of the readers and solvers ------------------------------
    // Appends the text and "\n" to the info report (opened and closed per
    // line): 1, 0 without info path, -1 on a file error.
    int WriteInfoLine(const std::string& text);
    // Calls the callback with code 1 and the text when an info path and a
    // callback are set; returns whether the info path is set. Writes nothing.
    bool Status(const std::string& text);
    // Stores both and gives every channel that speed (m/s).
    void SetSpeedOfSound(double speed, double spread);
    bool HasStorage() const { return n_ != 0; }

    // ---- the array, line by line (channels outside 1 to n: nothing) -------
    // raw[i][j] = used[i][j] = distance (m); both channels exist.
    void SetDistance(int i, int j, double distance);
    void SetMicX(int channel, double x);
    void SetMicY(int channel, double y);
    void SetMicZ(int channel, double z);  // also "with z"
    // Working and referenced position; exists, resolved, referenced, with z. 1.
    int SetMicPosition(int channel, double x, double y, double z);
    // Angles in degrees, stored in radians; the channel is oriented. 1.
    int SetOrientation(int channel, double elevation, double azimuth);
    // Absolute (m), relative (per cent) and a third value read by nothing.
    void SetTolerances(double absolute, double relative, double third);
    // Clears distances, positions and flags of every channel, the ready
    // flag and the azimuth state; orientation angles and speeds stay.
    void ClearArray();
    void ClearAzimuthState();

    // ---- solvers ---------------------------------------------------------
    // Positions from the distances, aligned to the F line's fixing channels
    // (origin at x = y = 0, axis channel on +y, plane channel at x >= 0). 1 or 0.
    int SolveMicPositions();
    // The reference frame on microphone origin with the axis channel on +x
    // ('x', 'X') or +y ('y', 'Y'): levels the array, moves and turns it and
    // references every existing channel. 1 or 0.
    int EstablishFrame(int origin, char axis, int axisChannel);
    // The same on the point (x0, y0, z0), turned further by extra radians.
    int EstablishFrameAt(double x0, double y0, double z0, char axis, int axisChannel, double extra);
    // The bat plane fitted through the channels' working positions and raised
    // by offset (m); side -1 bats below, +1 above. More channels than the
    // tracker has leave no plane.
    void SetPlane(int side, double offset, const std::vector<int>& channels);
    // More than three microphones within 300 m, and on the bats' side of the plane.
    bool IsPlausible(double x, double y, double z) const;
    // The azimuth (degrees) pointing at the spot the A lines' distances give.
    bool ResolveAzimuth(int channel, double& azimuth);
    // Azimuth (degrees, -180 to 180) from the microphone to (x, y). 1.
    int AzimuthTo(int channel, double x, double y, double& azimuth) const;
    // z = A x + B y + C through the points: exact for up to three, least
    // squares for more; two points give the plane through them that is
    // level across their line. 1, or 0 (A = B = C = 0) for degenerate points.
    static int FitPlane(int count, const double* x, const double* y, const double* z, double& a, double& b, double& c);

    // ---- weather ---------------------------------------------------------
    // Sets the speed of sound from the first weather "d" line less than 45 s
    // from the fix time: 1; 0 without weather file; -1 no such line; -256
    // the file cannot be read or a line does not convert.
    int UpdateSpeedOfSound(const VRT64& fixTime);

private:
    friend class TrackerTestAccess;

    struct Point {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
    };

    bool InRange(int channel) const { return channel >= 1 && channel <= n_; }
    TrackerChannel& Ch(int k) { return channels_[static_cast<std::size_t>(k)]; }
    const TrackerChannel& Ch(int k) const { return channels_[static_cast<std::size_t>(k)]; }
    double& Used(int i, int j) { return used_[static_cast<std::size_t>(i) * (n_ + 1) + j]; }
    double& Raw(int i, int j) { return raw_[static_cast<std::size_t>(i) * (n_ + 1) + j]; }
    void Message(const std::string& text, bool warning);
    // The info report beside a main file (see SetInfoFile); false when the
    // file name has no '.' after its first character.
    static bool InfoPathFor(const std::string& mainPath, std::string& infoPath);
    // The two paths name one file (the same text, or the same file on disk).
    static bool SameFile(const std::string& a, const std::string& b);
    // Removes a file, never a folder; a missing file is no error.
    static void RemoveFile(const std::string& path);
    void ClearResolved();
    int CountReferenced() const;

    // ---- array file reader
    int ObeyArrayLine(const std::string& line, TrackerTextFile& file);
    int ObeyFixLine(const std::string& line, TrackerTextFile& file);
    int ObeyReferenceLine(const std::string& line, TrackerTextFile& file);
    void ObeyPlaneLine(const std::string& line);
    void ObeyOrientationLine(const std::string& line);
    void ObeyAzimuthLine(const std::string& line);
    void ObeyElevationLine(const std::string& line);
    void WriteArrayEnd();

    // ---- TDOA reader and bat position file
    void OpenFix();
    bool CloseFix(TrackerTextFile& out);
    void ReadChannelLine(const std::string& line);
    bool WriteFileHeader(TrackerTextFile& out);
    bool WriteSolvedFix(TrackerTextFile& out);
    int SolveFix();
    void ComputeFixWeights();

    // ---- bat-position solver
    // Appends the candidates of one group of four channels valid in fix.
    bool SolveQuadruple(int a, int b, int c, int d);
    // Plausibility and residuals of every candidate.
    void ScoreCandidates();
    // 1 and the chosen position; 0 when no candidate is plausible.
    int ChooseCandidate(double& x, double& y, double& z);
    void KeepChosen();
    // Position changes (cm) when one arrival time is 10 us later or one
    // speed of sound 0.01 m/s higher; the chosen position stays.
    void CheckDilution(int a, int b, int c, int d, double x, double y, double z);
    // Distance (m) and the angles (degrees) at which the oriented microphone
    // sees (x, y, z); 0 for a microphone without orientation.
    int ComputeBearing(int channel, double x, double y, double z, double& distance, double& offAxis,
                       double& aroundAxis);
    void WriteCandidates(const std::string& label);

    // ---- microphone-position solver
    bool PlaceFromTriad(int a, int b, int c, int& pairs, double& error);
    bool IntersectCircles(int a, int b, int c, double& x1, double& y1, double& x2, double& y2);
    void EvaluateArray(int& pairs, double& error);
    void EvaluateMic(int i, int& pairs, double& error);
    void RefineArray();
    void AlignToFixedChannels(int origin, int axis, int plane);
    void WriteDistanceMatrices();
    void LevelArray();
    void RotateAboutX(double angle);
    void RotateAboutY(double angle);
    void RotateAboutZ(double angle);
    int FinishFrame(double shiftX, double shiftY, double shiftZ, char axis, int axisChannel, double extra);
    bool Trilaterate(int a, int b, int c, double da, double db, double dc, Point& p1, Point& p2);
    bool IntersectInPlane(int a, int b, int c, double da, double db, Point& p1, Point& p2);
    Point OffsetPoint(int a, int b, double offset) const;
    double MicDistance(int i, int j) const;
    double DistanceToMic(int channel, const Point& p) const;
    static double PointDistance(const Point& p, const Point& q);
    // Turns p into the frame in which a is the origin, b lies on +y and c
    // in the x-y plane at positive x (Back undoes it).
    struct LocalFrame {
        Point origin;
        double aboutZ = 0.0;
        double aboutX = 0.0;
        double aboutY = 0.0;
    };
    LocalFrame MakeLocalFrame(int a, int b, int c) const;
    Point ToLocal(const LocalFrame& f, Point p) const;
    Point FromLocal(const LocalFrame& f, Point p) const;

    // The bat plane z = A x + B y + C; side -1 below, +1 above, 0 none.
    double planeA_ = 0.0;
    double planeB_ = 0.0;
    double planeC_ = 0.0;
    int planeSide_ = 0;
    // The candidate chosen for the last fix and the candidates of this one.
    BatPos chosen_;
    std::vector<BatPos> candidates_;
    int inSolutionCount_ = 0;
    std::atomic<int> abort_{0};
    VRT64 fixTime_;       // earliest arrival of the current fix; 0 when none yet
    VRT64 emissionTime_;  // of the last solved fix
    std::string weatherPath_;
    // The weather file as read once per TDOA file: its "d" lines in order
    // with the speed each gives; a line that did not convert (or a read
    // error) ends the list with an entry marked bad.
    struct WeatherLine {
        VRT64 when;
        double speed = 0.0;
        bool bad = false;
    };
    std::vector<WeatherLine> weather_;
    std::string weatherReadFrom_;  // the path weather_ holds; empty: not read
    bool weatherUnreadable_ = false;
    int ReadWeatherFile();
    // The info report held open while a TDOA file is processed, so that a
    // fix's many lines do not each open and close it.
    std::unique_ptr<TrackerTextFile> heldInfo_;
    friend struct HeldInfo;
    // Dilution of the last solved fix (cm) and its quality figure.
    double dopTime_ = 0.0;
    double dopX_ = 0.0;
    double dopY_ = 0.0;
    double dopZ_ = 0.0;
    double dopSpeed_ = 0.0;
    double quality_ = 0.0;
    // Per-fix statistics of the channels in the solution.
    double maxFrequencyRatio_ = 0.0;
    double maxDuration_ = 0.0;
    int maxDots_ = 0;
    int fixCounter_ = 0;
    // The chosen position of the last fix.
    double batX_ = 0.0;
    double batY_ = 0.0;
    double batZ_ = 0.0;
    int batChannels_[4] = {0, 0, 0, 0};
    int batOthers_ = 0;
    double batResidual_ = 0.0;  // s, mean over all channel pairs
    VRcalc calc_;
    double tolAbsolute_ = 0.01;  // m
    double tolRelative_ = 0.5;   // per cent
    double tolThird_ = 0.02;
    TrackerStatusCallback callback_;
    std::string infoPath_;
    int n_ = 0;  // channels; 0 when the storage failed
    int arrayReady_ = 0;
    // Azimuth work state of the A and E lines.
    double pendingAzimuth_ = 0.0;  // degrees
    int azimuthReady_ = 0;
    int orientingMic_ = 0;
    int azimuthMode_ = 0;  // -1 "<", +1 ">", -2 "-", +2 "+", 0 none
    // Fixing channels of the F line: fixed in 3, 2 and 1 dimensions.
    int originChannel_ = 0;
    int axisChannel_ = 0;
    int planeChannel_ = 0;
    double speedSpread_ = 50.0;
    double speedOfSound_ = 344.0;
    // Tables indexed from 1: used and raw distances (n+1) x (n+1), azimuth-
    // specifying distances n+1 (0 means unknown everywhere), channels n+1.
    std::vector<double> used_;
    std::vector<double> aziDistances_;
    std::vector<double> raw_;
    std::vector<TrackerChannel> channels_;
    bool fixOpen_ = false;
    Notifier notifier_;
    std::string lastMessage_;
    std::string saveError_;
};

// Speed of sound (m/s) at a site elevation (m), air temperature (degrees
// Celsius) and relative humidity (per cent).
double SpeedOfSound(double elevation, double temperature, double humidity);
