/*
 * Follows a document's frames and deletes the document once none is left, or after OnCloseDocument
 * has closed them.
 */
#include "display/ui/VRDoc.h"

#include "core/ProgramLog.h"
#include "display/ui/QuenfelFrame.h"

VRDoc::VRDoc(const std::string& path, QObject* parent) : QObject(parent), path_(path) {}

VRDoc::~VRDoc() { LogEvent("VRDoc DTOR "); }

void VRDoc::AddFrame(QuenfelFrame* frame) {
    if (!frame) return;
    frames_.append(frame);
    connect(frame, &QuenfelFrame::frameClosing, this, [this](QuenfelFrame* f) { FrameGone(f); });
}

int VRDoc::FrameCount() const {
    int n = 0;
    for (const auto& f : frames_)
        if (f) ++n;
    return n;
}

void VRDoc::FrameGone(QuenfelFrame* frame) {
    frames_.removeAll(frame);
    if (!closing_ && FrameCount() == 0) deleteLater();
}

void VRDoc::OnCloseDocument() {
    LogEvent("VRDoc OnCloseDocument begin");
    if (closing_) return;
    closing_ = true;
    // Works on a copy, since a frame going away can run FrameGone, which edits frames_; closing_
    // already stops that from scheduling the deletion.
    const auto frames = frames_;
    for (const auto& f : frames)
        if (f) f->DestroyWindow();
    frames_.clear();
    deleteLater();
}
