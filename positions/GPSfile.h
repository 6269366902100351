#pragma once
// Common base of the GPS file writers and readers (GPSUfile, GPXfile): one
// current point, one input and one output text file, and the state machine
// that brackets trackpoints in tracks and segments and puts runs of
// waypoints between them.
//
// Results: 1 done, 0 nothing done (nothing open, end of file, point without
// position), -1 failure; WriteLine gives -2 when no output is open. Texts
// are the program's single-byte (Windows-1252) text. Written line feeds
// become carriage return and line feed on disk; reading drops them again.
// Set operations outside their range leave the field unchanged; the add
// operations store their arguments unchecked. One thread at a time.
//
// A written file replaces the target whole when it is closed: until then
// the new text is in a temporary file beside it, so a reader never sees a
// half-written file and a failed or discarded write leaves the old one.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/FileReplace.h"
#include "core/VRT64.h"
#include "formats/GPSpoint.h"

class GPSfile {
public:
    // Longest line ReadLine keeps; the rest of a longer line is skipped.
    static constexpr std::size_t kMaxLine = 4096;

    GPSfile();
    // Subclasses close in their own destructor so that their footer is
    // written; this one only releases what is still open.
    virtual ~GPSfile();
    GPSfile(const GPSfile&) = delete;
    GPSfile& operator=(const GPSfile&) = delete;

    virtual void ClearPoint();
    // Opens only a regular file (a FIFO or device is refused at once); on
    // failure OpenError says why.
    virtual int OpenForRead(const std::string& path);
    const std::string& OpenError() const { return openError_; }
    virtual int OpenForWrite(const std::string& path);
    virtual void Close();
    // Close, with the result of putting the written file in place: 1 done
    // (or nothing was being written), -1 a write, the footer or the
    // replacement failed (the old file, if any, stays).
    int Finish();
    // Ends writing without putting the file in place: the target stays as
    // it was (absent when it did not exist).
    void Discard();
    // Why the last OpenForWrite could not open its file (empty when it could).
    const std::string& GetOpenError() const { return replace_.GetLastError(); }
    virtual void SetZoneMinutes(int minutes);         // -840 .. 840
    virtual void SetLatitude(double degrees);         // -90 .. 90
    virtual void SetLongitude(double degrees);        // -180 .. 180
    virtual void SetAltitude(double metres);          // -100 .. 15000
    virtual void SetTime(VRT64 time);                 // not 0
    virtual void SetFixKind(const std::string& fix);  // "none", "2d", "3d", "dgps", "pps"
    // One of the fix kinds GPX 1.1 knows (the texts above).
    static bool IsFixKind(const std::string& fix);
    virtual void SetSatellites(int count);  // 0 .. 24
    virtual void SetPdop(double value);     // not negative
    virtual void SetHdop(double value);
    virtual void SetVdop(double value);
    virtual void SetName(const std::string& text);
    virtual void SetSymbol(const std::string& text);
    virtual void SetDescription(const std::string& text);
    virtual void SetComment(const std::string& text);
    virtual int AddWaypoint(double lat, double lon, double alt, double hdop, double vdop, double pdop);
    virtual int AddWaypoint(double lat, double lon, double alt, const std::string& name);
    virtual int AddWaypoint(double lat, double lon, double alt);
    virtual int AddWaypoint(double lat, double lon);
    virtual int AddWaypoint();
    virtual int AddTrackpoint(double lat, double lon, VRT64 time, double alt, double hdop, double vdop, double pdop);
    virtual int AddTrackpoint(double lat, double lon, VRT64 time, double alt);
    virtual int AddTrackpoint(double lat, double lon, VRT64 time);
    virtual int AddTrackpoint();
    // Fill the point with the next point of the file: 1, 0 at the end, -1 on
    // a format error.
    virtual int ReadWaypoint();
    virtual int ReadTrackpoint();
    virtual void Reset();
    virtual int WriteLine(const std::string& text);
    virtual int WriteHeader();
    virtual int WriteFooter();
    virtual int WriteWaypoint();
    virtual int WriteTrackpoint();
    virtual int BeginWaypoints();
    virtual int BeginTrack();
    virtual int BeginSegment();
    virtual int EndTrack();
    virtual int EndSegment();
    // The next line without its line end and trailing white space (at most
    // kMaxLine characters of it): 1, 0 at
    // the end of the file (text empty), -1 on a read error or without input.
    virtual int ReadLine(std::string& text);

    GPSpoint point;
    std::int32_t reading = 0;
    std::int32_t writing = 0;
    std::int32_t trackOpen = 0;
    std::int32_t waypointsBegun = 0;
    std::int32_t segmentOpen = 0;
    std::int32_t newSegmentPending = 0;

protected:
    std::FILE* input = nullptr;
    std::FILE* output = nullptr;
    bool writeFailed = false;  // a line could not be written since OpenForWrite
    int closeResult = 1;

private:
    FileReplace replace_;
    std::string openError_;
};
