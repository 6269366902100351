/*
 * Builds a web page that shows recordings as markers and the track as a line, and writes it to the
 * folder. Html finds the centre, turns the data into JSON and joins it with fixed script text;
 * Write stores the result. The page's drawing code reads three globals, mapCentre, trackPoints and
 * mapData, which are set by a later script block and are ready when onload fires. Text is escaped
 * according to where it lands: attribute, URL, script or info window, and the helpers are not
 * interchangeable.
 */
#include "positions/GpsMapPage.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/FileReplace.h"
#include "positions/Windows1252Text.h"
#include "core/TextRules.h"

namespace {

// A number as printf's %g writes it (six significant digits), as a JSON number.
double Rounded(double x) {
    // Six digits in total, not six decimals: 48.1234567 becomes 48.1235, and 123.456789 becomes
    // 123.457.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return std::strtod(buf, nullptr);
}

// Works character by character, so the ampersands it inserts are not escaped again. Both kinds of
// quote are replaced, which lets the result stand in either kind of quoted attribute.
std::string HtmlAttribute(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The loop takes unsigned char because isalnum must not get a negative value and the shift has to
// give 0 to 15. A slash, 0x2F, becomes "%2F".
std::string PercentEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Our marker icons, drawn in the page so that it needs nothing from a web
// site of ours: the program's (dark bat-like wings) and a blue dot.
const char* const kBatIcon =
    "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='32' height='32'%3E%3Cpath "
    "d='M16 10c-2-4-9-6-15-3 4 1 6 4 6 7 3-2 6-1 9 2 3-3 6-4 9-2 0-3 2-6 6-7-6-3-13-1-15 3z' fill='%23333' "
    "stroke='%23fff'/%3E%3C/svg%3E";
// The '#' of a colour is written %23, since a plain one would begin the URL's fragment. The quotes
// inside are single because the page puts the icon in a double-quoted string.
const char* const kDotIcon =
    "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='20' height='20'%3E%3Ccircle cx='10' "
    "cy='10' r='7' fill='%232a7fff' stroke='%23fff' stroke-width='2'/%3E%3C/svg%3E";

// Spreads markers that lie on top of each other when one of them is
// clicked, so that each can be reached; a click on a single or spread
// marker is passed on to the page's 'click' listeners.
const char* const kSpiderfier =
    R"JS(function OverlappingMarkerSpiderfier(map,opts){this.map=map;this.opts=opts||{};this.markers=[];this.listeners={};this.spread=[];var self=this;google.maps.event.addListener(map,'click',function(){self.unspiderfy();});}
OverlappingMarkerSpiderfier.prototype.addListener=function(name,fn){(this.listeners[name]=this.listeners[name]||[]).push(fn);return this;};
OverlappingMarkerSpiderfier.prototype.trigger=function(name){var args=Array.prototype.slice.call(arguments,1),l=this.listeners[name]||[];for(var i=0;i<l.length;i++){l[i].apply(null,args);}};
OverlappingMarkerSpiderfier.prototype.addMarker=function(marker){var self=this;marker.omsHome=marker.getPosition();this.markers.push(marker);google.maps.event.addListener(marker,'click',function(){self.clicked(marker);});return this;};
OverlappingMarkerSpiderfier.prototype.nearby=function(marker){var z=this.map.getZoom?this.map.getZoom():11;var tol=20*360/(256*Math.pow(2,z||0));var h=marker.omsHome,out=[];for(var i=0;i<this.markers.length;i++){var o=this.markers[i].omsHome;if(Math.abs(o.lat()-h.lat())<tol&&Math.abs(o.lng()-h.lng())<tol){out.push(this.markers[i]);}}return out;};
OverlappingMarkerSpiderfier.prototype.clicked=function(marker){if(this.spread.indexOf(marker)>=0){this.trigger('click',marker);return;}this.unspiderfy();var group=this.nearby(marker);if(group.length<2){this.trigger('click',marker);return;}var z=this.map.getZoom?this.map.getZoom():11;var r=30*360/(256*Math.pow(2,z||0));var h=marker.omsHome;for(var i=0;i<group.length;i++){var a=2*Math.PI*i/group.length;group[i].setPosition(new google.maps.LatLng(h.lat()+r*Math.sin(a),h.lng()+r*Math.cos(a)));}this.spread=group;var others=this.markers.filter(function(m){return group.indexOf(m)<0;});this.trigger('spiderfy',group,others);};
OverlappingMarkerSpiderfier.prototype.unspiderfy=function(){if(!this.spread.length){return;}for(var i=0;i<this.spread.length;i++){this.spread[i].setPosition(this.spread[i].omsHome);}var group=this.spread;this.spread=[];this.trigger('unspiderfy',group,[]);};
)JS";

}  // namespace

std::string GpsMapPage::ScriptSafe(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

// Thins the track by comparing each point with the one before it, cut to thousandths of a degree.
// Latitudes 48.1231 and 48.1239 both give 48123, so at an equal longitude the second is dropped,
// while 48.1241 gives a new row. The kept row has the full values.
std::vector<MapTrackPoint> GpsMapPage::TrackRows() const {
    std::vector<MapTrackPoint> rows;
    double prevLat = 0, prevLon = 0;
    for (const MapTrackPoint& p : track) {
        const double lat = std::trunc(p.latitude * 1000), lon = std::trunc(p.longitude * 1000);
        if (lat != prevLat || lon != prevLon) rows.push_back(p);
        prevLat = lat;
        prevLon = lon;
    }
    return rows;
}

// Averages the recordings' positions and turns to the track only when no recording counts. On
// false the two outputs are left untouched.
bool GpsMapPage::Centre(double& latitude, double& longitude) const {
    double sumLat = 0, sumLon = 0;
    int n = 0;
    for (const MapRecording& r : recordings) {
        if (!std::isfinite(r.latitude) || !std::isfinite(r.longitude)) continue;
        // A recording at 0, 0 has no position and would pull the centre away. Both values must be
        // near zero: latitude 0 with longitude 30 still counts.
        if (std::trunc(r.latitude * 1000) == 0 && std::trunc(r.longitude * 1000) == 0) continue;
        sumLat += r.latitude;
        sumLon += r.longitude;
        ++n;
    }
    if (n == 0) {
        for (const MapTrackPoint& p : track) {
            if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude)) continue;
            sumLat += p.latitude;
            sumLon += p.longitude;
            ++n;
        }
    }
    if (n == 0) return false;
    latitude = sumLat / n;
    longitude = sumLon / n;
    return true;
}

std::string GpsMapPage::Html() const {
    double centreLat = 0, centreLon = 0;
    // The empty string is the sign for Write that there is nothing to show.
    if (!Centre(centreLat, centreLon)) return {};

    nlohmann::json calls = nlohmann::json::array();
    for (std::size_t k = 0; k < recordings.size(); ++k) {
        const MapRecording& r = recordings[k];
        const bool blank = !r.species.empty() && r.species[0] == ' ';
        // The page's script reads these by index, bats[0] to bats[6], so the order must change in
        // both places together. The index k becomes the marker's zIndex, and the last item selects
        // the icon. The altitude is passed as text with six decimals, 412.5 as "412.500000".
        calls.push_back({r.name, Rounded(r.latitude), Rounded(r.longitude), static_cast<int>(k),
                         std::to_string(r.altitude), windows1252::ToXmlUtf8(r.species), blank ? "not_bat" : "bat"});
    }
    nlohmann::json rows = nlohmann::json::array();
    for (const MapTrackPoint& p : TrackRows())
        rows.push_back({{"lat", Rounded(p.latitude)}, {"lng", Rounded(p.longitude)}});
    // The library makes an object from a list of pairs that begin with a string, so this is a
    // lat/lng object and not an array.
    nlohmann::json centre = {{"lat", Rounded(centreLat)}, {"lng", Rounded(centreLon)}};
    // ensure_ascii: every non-ASCII character as \u escape; names that are
    // not UTF-8 keep a replacement character instead of failing.
    auto dump = [](const nlohmann::json& j) {
        return ScriptSafe(j.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    };

    std::string address = scriptAddress;
    // An address that already has a query gets the key as a further parameter. Encoding keeps an
    // '&' within the key from starting another one.
    if (!key.empty()) address += (address.find('?') == std::string::npos ? "?key=" : "&key=") + PercentEncoded(key);

    std::string h;
    // The number in brackets is the length of the address after it, 14 characters, so the two
    // belong together.
    h += "<!-- saved from url=(0014)about:internet -->\n";
    h += "<!DOCTYPE html><html><head><meta name='viewport' content='initial-scale=1.0, user-scalable=yes'>\n";
    h += "<meta charset='utf-8'><title>Quenfel GPS Track</title><style>\n";
    h += "html, body{height: 100%;margin: 0;padding: 0;}#map_canvas{height: 100%;}\n";
    h += "</style><script src='" + HtmlAttribute(address) + "'></script>\n";
    h += "<script>function escapeHtml(s){return String(s).replace(/[&<>\"']/g,function(c){return "
         "{'&':'&amp;','<':'&lt;','>':'&gt;','\"':'&quot;',\"'\":'&#39;'}[c];});}\n";
    h += "window.onload = function(){var map = new google.maps.Map(document.getElementById('map_canvas'),{\n";
    h += "zoom: 11,center: window.mapCentre});\n";
    h += "var infowindow = new google.maps.InfoWindow();\n";
    h += "var oms = new OverlappingMarkerSpiderfier(map,{markersWontMove: true, markersWontHide: true});\n";
    h += std::string("var image = {url: \"") + kBatIcon + "\",size: new google.maps.Size(32,32),\n";
    h += "origin: new google.maps.Point(0,0),anchor: new google.maps.Point(16,16)};\n";
    h += std::string("var image_2 ={url: \"") + kDotIcon + "\"};\n";
    h += "var customImgObj = {'bat' : {'icon' : image},'not_bat' : {'icon' : image_2}};\n";
    h += "oms.addListener('click', "
         "function(marker){infowindow.setContent(marker.desc);infowindow.open(map,marker);});\n";
    h += "oms.addListener('spiderfy', function(markers){for(var i=0;i<markers.length;i++){markers[i].setIcon(image_2);"
         "markers[i].setShadow && markers[i].setShadow(null);}});\n";
    h += "for(var i=0; i<window.mapData.length;i++){var bats=window.mapData[i];var marker = new google.maps.Marker({\n";
    h += "position: {lat: bats[1], lng: bats[2]},map: map,icon: customImgObj[bats[6]].icon,title: bats[0],visible: "
         "true, "
         "zIndex: bats[3]});\n";
    // The info window takes this text as HTML, so the values are escaped here, while the marker's
    // title above gets the plain name.
    h += "var content = '<h4>File: ' + escapeHtml(bats[0]) + '</h4><p>Location #: ' + (i+1) + '<br/>Datum: "
         "WGS84<br/>Latitude: ' + escapeHtml(bats[1]) + '<br/>Longitude: ' + escapeHtml(bats[2]) + '<br/>Altitude: ' + "
         "escapeHtml(bats[4]) + '<br/>Species: ' + escapeHtml(bats[5]) + '</p>';\n";
    // The text is kept on the marker because the loop's var variables are shared by all passes and
    // would hold the last recording's values at a click.
    h += "marker.desc = content;oms.addMarker(marker);}\n";
    h += "var Track = new google.maps.Polyline({path: window.trackPoints,geodesic: true,strokeColor: '#FF0000',"
         "strokeOpacity: 1.0,strokeWeight: 2});\n";
    h += "Track.setMap(map);}\n";
    h += "</script></head><body><div id='map_canvas'></div></body><script>\n";
    h += "window.mapCentre = " + dump(centre) + ";\n";
    h += "window.trackPoints = " + dump(rows) + ";\n";
    h += "window.mapData = " + dump(calls) + ";\n";
    h += "</script><script>\n";
    // Markers count as overlapping within 20 pixels, converted to degrees for the zoom: at zoom
    // 11, 20 * 360 / (256 * 2048) is about 0.0137. They are then spread on a circle of 30 pixels.
    h += kSpiderfier;
    h += "</script></html>\n";
    return h;
}

bool GpsMapPage::Write(const std::string& folder) {
    errorText.clear();
    // Set before anything can fail, so path names the intended file after a failure too.
    path = folder + kFileName;
    const std::string page = Html();
    if (page.empty()) {
        errorText = "There is nothing to show on a map: no recording has a position and the track is empty.";
        return false;
    }
    const std::string disk = TextRules::WithCrLf(page);
    FileReplace replace;
    // The chain stops at the first failure, so Commit is reached only after the whole page has
    // been written.
    const bool ok = replace.Begin(path) == FileReplace::Done && replace.Write(disk.data(), disk.size()) &&
                    replace.Commit() == FileReplace::Done;
    if (!ok) {
        errorText = "Cannot write the map page\n" + path + "\n" + replace.GetLastError();
        return false;
    }
    return true;
}
