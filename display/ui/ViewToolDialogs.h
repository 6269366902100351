#pragma once
// Dialogs of the subsystems above the call views (the file disperser, the
// GPS file maker, the header tool) opened by a view's command. The view's
// library does not link the libraries that hold them, so the program's
// entry point registers an opener per command id; a view command with no
// opener registered stays disabled.
//
// An opener gets the view that ran the command (its current file, its
// settings) and runs its dialog to the end. UI thread only.
#include <functional>

class QuenfelView;

class ViewToolDialogs {
public:
    using Open = std::function<void(QuenfelView& view)>;

    // Registers (or, with an empty function, removes) the opener of a command.
    static void Register(int commandId, Open open);
    static bool Has(int commandId);
    // Runs the opener; false when none is registered.
    static bool Run(int commandId, QuenfelView& view);
};
