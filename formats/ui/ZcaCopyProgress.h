#pragma once
// The derived ZCA copies (a section, the purged copy) run on the UI thread
// behind a "Please Wait" progress window that follows the source position.
// The window is closed when the copy returns. UI thread only.
class QWidget;
class ZCAfile;

// Results as ZCAfile::SaveSection / SavePurgedCopy: 1 written, -1 failed.
int SaveSectionWithProgress(ZCAfile& source, double start, double end, QWidget* parent = nullptr);
int SavePurgedCopyWithProgress(ZCAfile& source, QWidget* parent = nullptr);
