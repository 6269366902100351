#pragma once
// The ZCA window's "Generate Map File" command (33277) around the engine
// (ActivityMapGenerator): nothing in transform mode; asks before replacing
// an existing "_FREQNIGHT.vrm"; shows the minutes done in a progress dialog
// whose Cancel stops the generation; reports a failure in a message box;
// opens the finished map in a map window. UI thread.
#include <atomic>

class QWidget;
class ZCAfile;
struct ZcaFrequencyLayout;

class MapGenerateCommand {
public:
    // file: the ZCA view's open file (its reader moves); layout: the view's
    // frequency range, scale, plot height and channel table; stop: the
    // view's stop flag (may be null). True when a map was written.
    static bool Run(QWidget* parent, ZCAfile& file, const ZcaFrequencyLayout& layout, std::atomic<bool>* stop,
                    bool transformMode);
};
