#pragma once
// The state of one menu item, tool-bar button or status pane, as an update
// handler of a call view sets it. The window layer polls a handler when a
// menu opens and on a short timer for tool bars and panes, then applies only
// what the handler set: an item whose handler sets nothing keeps the state
// the window layer gave it.
#include <string>

struct ViewCmdUI {
    explicit ViewCmdUI(int commandId = 0) : id(commandId) {}

    void Enable(bool on = true) {
        enabled = on;
        enableSet = true;
    }
    void SetCheck(bool on = true) {
        checked = on;
        checkSet = true;
    }
    // Item texts may carry "&" for the mnemonic and "\t" before the key name.
    void SetText(const std::string& t) {
        text = t;
        textSet = true;
    }

    bool Touched() const { return enableSet || checkSet || textSet; }

    int id = 0;  // command id, or the id of a status pane
    bool enabled = true;
    bool checked = false;
    std::string text;  // single-byte text
    bool enableSet = false;
    bool checkSet = false;
    bool textSet = false;
};
