#pragma once
// A window other than a call window that takes part in command routing. The
// main frame offers every menu, tool-bar and accelerator command first to
// the active child window (when it is a CommandTarget), then handles it
// itself, then hands it to the application. A window implements both calls
// with its own CommandTable (display/CommandTable.h): Handler(id) and
// Rule(id) of its rows. UI thread only.
class QAction;

class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // True when the command was handled here.
    virtual bool OnCommand(int commandId) = 0;
    // Sets enabled/checked of action for the command and returns true when
    // this target decides its state.
    virtual bool OnUpdateCommand(int /*commandId*/, QAction* /*action*/) { return false; }
};
