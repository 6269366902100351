/*
 * Turns the current point into a GPX element and back. When writing, waypoint elements go straight
 * to the output, while track, segment and trackpoint text collects in tracks_ until WriteFooter
 * appends it. The base class decides when tracks and segments open and close; the overrides call
 * it first and then add the matching tags. When reading, LoadDocument parses the whole input once
 * and sets the node cursors, which ReadWaypoint and ReadTrackpoint advance, handing each element
 * to ParsePoint to fill the point.
 */
#include "positions/GPXfile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "positions/Windows1252Text.h"
#include "core/TextRules.h"

namespace {

const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<gpx version=\"1.1\" creator=\"Dravelin software\"\n"
    "  xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
    "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
    "  xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n"
    "\n";

// The whole text must be one finite number: "12.5" and " +12.5 " pass, while "12.5m", "nan" and
// empty text fail. from_chars ignores the locale, so a decimal comma setting cannot change the
// result.
bool ReadDouble(const char* text, double& out) {
    const char* end = text + std::strlen(text);
    while (text < end && (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')) ++text;
    while (end > text && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r')) --end;
    // from_chars does not accept a leading plus sign itself.
    if (text < end && *text == '+') ++text;
    auto [p, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && p == end && text != end && std::isfinite(out);
}

// Leading digits of text from pos; false when there are none or too many.
bool Digits(const std::string& text, std::size_t& pos, int& out) {
    const std::size_t start = pos;
    out = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 6)
        out = out * 10 + (text[pos++] - '0');
    // A digit left over also fails: "1234567" stops after six digits, which keeps the value far
    // below the int limit.
    return pos > start && (pos >= text.size() || text[pos] < '0' || text[pos] > '9');
}

}  // namespace

GPXfile::GPXfile() { Reset(); }

// Closing has to happen here, while WriteFooter still reaches this class and tracks_ still exists.
GPXfile::~GPXfile() { Close(); }

void GPXfile::Reset() {
    // This call closes an open output, whose footer writes tracks_; clearing tracks_ first would
    // lose the tracks.
    GPSfile::Reset();
    tracks_.clear();
    doc_.reset();
    loaded_ = false;
    nextWaypoint_ = track_ = segment_ = nextPoint_ = pugi::xml_node();
}

int GPXfile::OpenForRead(const std::string& path) {
    // The node cursors still refer to the old document after this, but both read methods go
    // through LoadDocument first, which replaces them or returns false.
    doc_.reset();
    loaded_ = false;
    return GPSfile::OpenForRead(path);
}

int GPXfile::WriteHeader() {
    tracks_.clear();
    if (WriteLine(kHeader) != 1) {
        // WriteLine has set writeFailed, so this Close does not put the file in place, and
        // OpenForWrite returns -1.
        Close();
        return -1;
    }
    return 1;
}

int GPXfile::WriteFooter() {
    // The missing end tags go into tracks_, so they must be added before it is written.
    if (segmentOpen) EndSegment();
    if (trackOpen) EndTrack();
    const int r = WriteLine(tracks_);
    tracks_.clear();
    const int f = WriteLine("</gpx>\n");
    // The first failure is the one reported; the closing tag is tried either way.
    return r == 1 ? f : r;
}

std::string GPXfile::PointText(const char* name, bool waypoint) const {
    const GPSpoint& p = point;
    // A throwaway document lets pugixml do the escaping. Children are added in the sequence the
    // GPX 1.1 schema prescribes, so a new element has to go in its place there, not simply at the
    // end.
    pugi::xml_document doc;
    pugi::xml_node e = doc.append_child(name);
    std::string lon = TextRules::Printf("%.6lf", p.longitude);
    // Compared as text after rounding, so 179.9999999, which prints as 180.000000, is caught too.
    if (lon == "180.000000") lon = "-180.000000";  // the same meridian; the schema wants lon < 180
    e.append_attribute("lat").set_value(TextRules::Printf("%.6lf", p.latitude).c_str());
    e.append_attribute("lon").set_value(lon.c_str());
    auto child = [&e](const char* tag, const std::string& text) {
        e.append_child(tag).append_child(pugi::node_pcdata).set_value(text.c_str());
    };
    if (p.altitude > -1000 && std::isfinite(p.altitude)) child("ele", TextRules::Printf("%.0lf", p.altitude));
    if (p.time != 0 && p.time != VRT64::Invalid) {
        // The clock is shifted by the offset that the suffix names: 12:00:00 with 90 minutes
        // becomes 13:30:00+01:30.
        const VRT64 t = p.time + static_cast<std::int64_t>(zoneMinutes) * VRT64::Minute;
        std::string suffix = "Z";
        if (zoneMinutes != 0) {
            // Taking the sign off first keeps both parts positive: -330 gives 5 and 30, written as
            // -05:30.
            const int a = std::abs(zoneMinutes);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%c%02d:%02d", zoneMinutes < 0 ? '-' : '+', a / 60 % 100, a % 60);
            suffix = buf;
        }
        child("time", t.Format("YYYY-MM-DDThh:mm:ss") + suffix);
    }
    if (waypoint) {
        if (!p.name.empty()) child("name", windows1252::ToXmlUtf8(p.name));
        if (!p.comment.empty()) child("cmt", windows1252::ToXmlUtf8(p.comment));
        if (!p.description.empty()) child("desc", windows1252::ToXmlUtf8(p.description));
        child("sym", p.symbol.empty() ? std::string("waypoint") : windows1252::ToXmlUtf8(p.symbol));
    }
    // A fix kind the schema does not list would make the file invalid.
    if (IsFixKind(p.fix)) child("fix", p.fix);
    if (p.satellites >= 0) child("sat", std::to_string(p.satellites));
    auto dop = [&child](const char* tag, double v) {
        if (v != GPSpoint::kNotSet && std::isfinite(v)) child(tag, TextRules::Printf("%.0lf", v));
    };
    dop("hdop", p.hdop);
    dop("vdop", p.vdop);
    dop("pdop", p.pdop);
    std::ostringstream out;
    // This is a fragment placed after the header, so it must not carry a declaration of its own.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str() + "\n";
}

int GPXfile::WriteWaypoint() {
    // Runs before the position check, so even a waypoint that is then refused ends an open track.
    GPSfile::WriteWaypoint();
    const GPSpoint& p = point;
    // An unset or impossible position is not a point of the file.
    if (!(p.latitude >= -90 && p.latitude <= 90 && p.longitude >= -180 && p.longitude <= 180)) return 0;
    // The -2 of WriteLine for no open output becomes -1 here.
    return WriteLine(PointText("wpt", true)) == 1 ? 1 : -1;
}

int GPXfile::WriteTrackpoint() {
    GPSfile::WriteTrackpoint();
    const GPSpoint& p = point;
    if (!(p.latitude >= -90 && p.latitude <= 90 && p.longitude >= -180 && p.longitude <= 180)) return 0;
    if (!writing) return -2;
    // Nothing reaches the disk yet: 1 means the text is kept, and a disk failure shows when the
    // footer is written.
    tracks_ += PointText("trkpt", false);
    return 1;
}

int GPXfile::BeginWaypoints() { return 1; }

int GPXfile::BeginTrack() {
    GPSfile::BeginTrack();
    if (!writing) return -2;
    tracks_ += "\n<trk>\n";
    return 1;
}

int GPXfile::BeginSegment() {
    // A segment outside a track would not be XML of the schema: nothing is written.
    if (GPSfile::BeginSegment() != 1) return -1;
    if (!writing) return -2;
    // The base step has already ended an open segment through EndSegment below, so its closing tag
    // stands before this opening one.
    tracks_ += "<trkseg>\n";
    return 1;
}

int GPXfile::EndTrack() {
    // Only a track that was opened is closed.
    const int r = GPSfile::EndTrack();
    if (r != 1) return r;
    if (!writing) return -2;
    // The base step ended an open segment first, so the tags nest correctly.
    tracks_ += "</trk>\n\n";
    return 1;
}

int GPXfile::EndSegment() {
    const int r = GPSfile::EndSegment();
    if (r != 1) return r;
    if (!writing) return -2;
    tracks_ += "</trkseg>\n";
    return 1;
}

bool GPXfile::LoadDocument() {
    if (loaded_) return doc_ != nullptr;
    // Set before the attempt, so a failed load is not repeated; later calls return false because
    // doc_ is null.
    loaded_ = true;
    if (!reading || !input) return false;
    std::string bytes;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, input)) > 0) bytes.append(buf, n);
    // fread gives 0 at the end and on an error alike; this check keeps a partly read file from
    // being parsed as complete.
    if (std::ferror(input)) return false;
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto)) return false;
    pugi::xml_node gpx = doc->document_element();
    // pugixml does not resolve namespaces, so a root with a prefix, such as "x:gpx", is refused.
    if (std::strcmp(gpx.name(), "gpx") != 0) return false;
    nextWaypoint_ = gpx.child("wpt");
    track_ = gpx.child("trk");
    segment_ = track_ ? track_.child("trkseg") : pugi::xml_node();
    nextPoint_ = segment_ ? segment_.child("trkpt") : pugi::xml_node();
    newSegmentPending = 1;
    // Stored last, so a non-null doc_ means a usable document. Moving the pointer leaves the
    // document where it is, and the cursors set above stay valid.
    doc_ = std::move(doc);
    return true;
}

int GPXfile::ReadWaypoint() {
    if (!LoadDocument() || !nextWaypoint_) return 0;
    const pugi::xml_node e = nextWaypoint_;
    // Moved on before parsing, so a refused element is not met again.
    nextWaypoint_ = nextWaypoint_.next_sibling("wpt");
    return ParsePoint(e);
}

int GPXfile::ReadTrackpoint() {
    if (!LoadDocument()) return 0;
    while (track_) {
        while (segment_) {
            while (nextPoint_) {
                const pugi::xml_node e = nextPoint_;
                nextPoint_ = nextPoint_.next_sibling("trkpt");
                if (ParsePoint(e) == 1) {
                    // Cleared when a point has been read, not when a segment is entered: if the
                    // first point of a segment is unreadable, the second one carries the segment
                    // start.
                    newSegmentPending = 0;
                    return 1;
                }
            }
            segment_ = segment_.next_sibling("trkseg");
            nextPoint_ = segment_ ? segment_.child("trkpt") : pugi::xml_node();
            newSegmentPending = 1;
        }
        // A track without segments leaves segment_ null, so the outer loop passes straight over
        // it.
        track_ = track_.next_sibling("trk");
        segment_ = track_ ? track_.child("trkseg") : pugi::xml_node();
        nextPoint_ = segment_ ? segment_.child("trkpt") : pugi::xml_node();
        newSegmentPending = 1;
    }
    return 0;
}

bool GPXfile::ParseTime(const std::string& text, VRT64& time, int& zone) {
    const std::size_t t = text.find('T');
    if (text.empty() || t == std::string::npos) return false;
    std::size_t pos = 0;
    int y, mo, d, h, mi, s;
    // The date parts may have one digit, but must end exactly at the 'T': in "2024-3-5T07:08:09"
    // that is position 8.
    if (!Digits(text, pos, y) || pos >= t || text[pos++] != '-' || !Digits(text, pos, mo) || pos >= t ||
        text[pos++] != '-' || !Digits(text, pos, d) || pos != t)
        return false;
    if (text.size() < t + 9) return false;
    const std::string clock = text.substr(t + 1, 8);
    pos = 0;
    // The clock must fill all eight characters, so "7:08:09" is refused.
    if (!Digits(clock, pos, h) || pos >= 8 || clock[pos++] != ':' || !Digits(clock, pos, mi) || pos >= 8 ||
        clock[pos++] != ':' || !Digits(clock, pos, s) || pos != 8)
        return false;
    const std::string suffix = text.substr(t + 9);
    zone = 0;
    // Other endings, such as ".250Z", are refused.
    if (!suffix.empty() && suffix != "Z") {
        if ((suffix[0] != '+' && suffix[0] != '-') || suffix.size() != 6 || suffix[3] != ':') return false;
        int zh, zm;
        std::size_t p = 1;
        if (!Digits(suffix, p, zh) || p != 3) return false;
        p = 4;
        if (!Digits(suffix, p, zm) || p != 6 || zh > 14 || zm > 59) return false;
        // "-05:30" gives -(5 * 60 + 30) = -330.
        zone = (zh * 60 + zm) * (suffix[0] == '-' ? -1 : 1);
    }
    VRT64 v;
    v.SetDateTime(y, mo, d, h, mi, s, 0);
    if (v == VRT64::Invalid) return false;
    time = v;
    return true;
}

int GPXfile::ParsePoint(const pugi::xml_node& e) {
    ClearPoint();
    // Has to follow ClearPoint, which would otherwise wipe it.
    point.startsSegment = newSegmentPending;
    const bool isWpt = std::strcmp(e.name(), "wpt") == 0;
    if (!isWpt && std::strcmp(e.name(), "trkpt") != 0) return 0;
    double lat, lon;
    // pugixml gives empty text for a missing attribute, so that fails here as well.
    if (!ReadDouble(e.attribute("lat").value(), lat) || !ReadDouble(e.attribute("lon").value(), lon)) {
        ClearPoint();
        return 0;
    }
    point.isWaypoint = isWpt ? 1 : 0;
    point.isTrackpoint = isWpt ? 0 : 1;
    point.latitude = lat;
    point.longitude = lon;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const std::string tag = c.name();
        const char* value = c.child_value();
        double v;
        if (tag == "ele") {
            // An unreadable number leaves the field as ClearPoint set it and the point is still
            // accepted; an unreadable time below refuses the whole point.
            if (ReadDouble(value, v)) point.altitude = v;
        } else if (tag == "time") {
            VRT64 t;
            int zone = 0;
            if (!ParseTime(value, t, zone)) {
                ClearPoint();
                return 0;
            }
            point.time = t;
            point.zoneMinutes = zone;
        } else if (tag == "name") {
            point.name = windows1252::FromUtf8(value);
        } else if (tag == "cmt") {
            point.comment = windows1252::FromUtf8(value);
        } else if (tag == "desc") {
            point.description = windows1252::FromUtf8(value);
        } else if (tag == "sym") {
            point.symbol = windows1252::FromUtf8(value);
        } else if (tag == "fix") {
            // Kept as written, even when IsFixKind does not know it; PointText leaves such a value
            // out.
            point.fix = windows1252::FromUtf8(value);
        } else if (tag == "sat") {
            // The upper limit keeps the cast within int; the fraction is cut off, so 7.9 becomes
            // 7.
            if (ReadDouble(value, v) && v >= 0 && v < 1e6) point.satellites = static_cast<int>(v);
        } else if (tag == "hdop") {
            if (ReadDouble(value, v)) point.hdop = v;
        } else if (tag == "vdop") {
            if (ReadDouble(value, v)) point.vdop = v;
        } else if (tag == "pdop") {
            if (ReadDouble(value, v)) point.pdop = v;
        }
    }
    return 1;
}
