// The zero-crossing view's mouse tools: a drag in a plot draws a rubber band,
// and on release over panel 1 the painter magnifies, clears or restores the
// dots inside it (or clears those outside), as "DragAction" says.
#include "display/ui/VRView.h"

#include "core/VRconfiguration.h"

#include <algorithm>

namespace {

// Turns a left-button drag into a rectangle kept within the plot where it began, and hands it to
// the mouse tools. OnLeftButtonDown fixes the anchor, DragRectTo gives the band for a moving
// corner, and OnLeftButtonUp posts the tool's action when the anchor lies in panel 1. dragRect_
// can outlive the button: CopyCalls and DeleteCalls act on it until a tool change or a new drag
// clears it. Rectangles are half-open, so a point on the right or bottom edge is outside.
bool Holds(const VRRect& r, QPoint p) {
    return !r.IsEmpty() && p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

VRRect Clipped(VRRect r, const VRRect& to) {
    r.left = std::clamp(r.left, to.left, to.right);
    r.right = std::clamp(r.right, to.left, to.right);
    r.top = std::clamp(r.top, to.top, to.bottom);
    r.bottom = std::clamp(r.bottom, to.top, to.bottom);
    return r;
}

VRRect Normalised(QPoint a, QPoint b) {
    return VRRect{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
}

}  // namespace

// The anchor, not the moving corner, picks the plot, so a band begun in panel 1 stops at its edge:
// with plot1Rect from x 50 to 600, a drag from 100 to 700 gives 100 to 600. An anchor in neither
// plot leaves the rectangle unclipped.
VRRect VRView::DragRectTo(QPoint corner) const {
    const VRRect r = Normalised(dragAnchor_, corner);
    if (Holds(display_.plot1Rect, dragAnchor_)) return Clipped(r, display_.plot1Rect);
    if (Holds(display_.plot2Rect, dragAnchor_)) return Clipped(r, display_.plot2Rect);
    return r;
}

void VRView::ClearDragRect(bool invalidate) {
    if (dragRect_.IsEmpty()) return;
    dragRect_ = VRRect();
    if (invalidate) update();
}

void VRView::OnLeftButtonDown(unsigned flags, QPoint point) {
    QuenfelView::OnLeftButtonDown(flags, point);
    // Kept so that OnLeftButtonUp can tell a click from a drag: it takes only a release on this
    // very point as a click.
    if ((fullSpectrum_ & kFsShown) && InPanel1(point)) clickPoint_ = point;
    if (Holds(display_.timeLabels1Rect, point)) {
        // A click on the time labels starts the display at that column.
        PostMouseAction(point.x(), point.y(), VRRect(), VRRect(), MouseTool::kSelect, 0, MouseCode::kStartColumn);
        return;
    }
    if (InPanel1(point) || InPanel2(point)) {
        ClearDragRect(true);
        dragActive_ = true;
        dragAnchor_ = point;
        dragCorner_ = point;
    }
}

void VRView::OnLeftButtonUp(unsigned flags, QPoint point) {
    QuenfelView::OnLeftButtonUp(flags, point);
    if ((fullSpectrum_ & kFsShown) && InPanel1(point) && point == clickPoint_) {
        dragActive_ = false;
        ClearDragRect(true);
        PostFullSpectrumOption(FullSpectrumCode::kClick);
        return;
    }
    if (!dragActive_) return;
    dragCorner_ = point;
    dragActive_ = false;
    if (!Holds(display_.plot1Rect, dragAnchor_)) return;  // a band in panel 2 stays drawn; no tool acts there
    // Read before dragRect_ is overwritten: the action carries the band drawn until now along with
    // the final one, or the final one twice when there was none.
    const VRRect previous = dragRect_;
    const VRRect rect = Clipped(Normalised(dragAnchor_, point), display_.plot1Rect);
    dragRect_ = rect;
    const auto tool = static_cast<MouseTool>(theConfiguration.DragAction);
    PostMouseAction(0, 0, rect, previous.IsEmpty() ? rect : previous, tool, 0, MouseCode::kApplyTool);
    if (tool == MouseTool::kMagnify)
        ClearDragRect(true);  // the magnified picture has other scales
    else
        update();
}

void VRView::OnCaptureChanged(QWidget* newOwner) {
    QuenfelView::OnCaptureChanged(newOwner);
    cursor_ = QPoint(0, kNoCursor);
}

void VRView::SetDragMagnify() {
    QuenfelView::SetDragMagnify();
    ClearDragRect(false);
}

void VRView::SetDragSelect() {
    QuenfelView::SetDragSelect();
    ClearDragRect(true);
}

void VRView::SetDragClearDots() {
    QuenfelView::SetDragClearDots();
    ClearDragRect(true);
}

void VRView::SetDragRestoreDots() {
    QuenfelView::SetDragRestoreDots();
    ClearDragRect(true);
}

void VRView::SetDragClearOutside() {
    QuenfelView::SetDragClearOutside();
    ClearDragRect(true);
}

void VRView::CopyCalls() {
    if (!dragRect_.IsEmpty()) PostSelectionEdit(std::string(), dragRect_, 0, EditRangeCode::kCopy);
}

void VRView::DeleteCalls() {
    if (!dragRect_.IsEmpty()) PostSelectionEdit(std::string(), dragRect_, 0, EditRangeCode::kRemove);
}
