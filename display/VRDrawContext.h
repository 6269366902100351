#pragma once
// The drawing interface that painters and axis scales draw through: a small
// GDI-shaped device context (current pen and point, text and background
// colours, one font, text in a box with format flags). The off-screen
// implementation lives with the painters (display/ui); engine code only
// sees this interface.
//
// Colours are window-system colour values 0x00BBGGRR throughout.
// Coordinates are pixels; lines exclude their end point; rectangles exclude
// their right and bottom edges. One thread draws into one context.
#include "display/VRRect.h"

#include <cstdint>
#include <string>

// Text format flags of DrawText.
enum : unsigned {
    DT_TOP = 0x0000,
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_EXPANDTABS = 0x0040,
    DT_NOCLIP = 0x0100,
    DT_CALCRECT = 0x0400,
    DT_NOPREFIX = 0x0800,
};

// Background handling of text.
enum : int { BKMODE_TRANSPARENT = 1, BKMODE_OPAQUE = 2 };

inline constexpr uint32_t VRColour(int red, int green, int blue) {
    return static_cast<uint32_t>(red & 0xFF) | (static_cast<uint32_t>(green & 0xFF) << 8) |
           (static_cast<uint32_t>(blue & 0xFF) << 16);
}
inline constexpr int VRRed(uint32_t c) { return static_cast<int>(c & 0xFF); }
inline constexpr int VRGreen(uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
inline constexpr int VRBlue(uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }

struct VRPen {
    uint32_t colour = 0;
    int width = 0;  // 0 and 1 both draw one pixel wide
    bool operator==(const VRPen&) const = default;
};

struct VRFont {
    std::string face;  // family name, e.g. "Courier"
    int height = 0;    // character cell height in pixels; 0 = the context's default
    int width = 0;     // average character width in pixels; 0 = natural
    int weight = 400;  // 100 thin .. 400 normal .. 700 bold
    bool operator==(const VRFont&) const = default;
};

class VRDrawContext {
public:
    virtual ~VRDrawContext() = default;

    // Select a pen or font; the previous one is returned so it can be put back.
    virtual VRPen SelectPen(const VRPen& pen) = 0;
    virtual VRFont SelectFont(const VRFont& font) = 0;
    // Return the previous colour or mode.
    virtual uint32_t SetTextColour(uint32_t colour) = 0;
    virtual uint32_t SetBkColour(uint32_t colour) = 0;
    virtual int SetBkMode(int mode) = 0;

    virtual void MoveTo(int x, int y) = 0;
    // Line from the current point to (x, y), excluding (x, y), with the
    // selected pen; (x, y) becomes the current point.
    virtual void LineTo(int x, int y) = 0;
    virtual void FillSolidRect(const VRRect& rect, uint32_t colour) = 0;
    // Text within rect by the DT_ flags, in the selected font and text
    // colour, on the background colour when the mode is opaque. Returns the
    // height of the text drawn; with DT_CALCRECT draws nothing and widens or
    // heightens rect to the text's extent.
    virtual int DrawText(const std::string& text, VRRect& rect, unsigned format) = 0;
    // Pixel width of text in the selected font.
    virtual int TextWidth(const std::string& text) = 0;
};
