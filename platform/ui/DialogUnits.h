#pragma once
// Dialog layouts are given in dialog units of an 8-point dialog font: one
// horizontal unit is a quarter of the average character width, one vertical
// unit an eighth of the character height. These helpers turn them into
// pixels at the fixed ratio of that font (6 x 13 pixel base units).
#include <QRect>
#include <QSize>

namespace platform {

inline int DluX(int x) { return (x * 6 + 2) / 4; }
inline int DluY(int y) { return (y * 13 + 4) / 8; }
inline QRect DluRect(int x, int y, int w, int h) { return QRect(DluX(x), DluY(y), DluX(w), DluY(h)); }
inline QSize DluSize(int w, int h) { return QSize(DluX(w), DluY(h)); }

}  // namespace platform
