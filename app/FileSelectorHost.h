#pragma once
// What the file selector's engine (FileSelectorModel) needs from the window
// around it: questions to the user, progress, status texts and the two
// notifications to the owner. The defaults answer "cancel" and show nothing,
// so a model without a window never blocks and never changes files on a
// question it could not ask.
//
// Called on the thread that drives the model (the UI thread in the program).
#include <string>

class FileSelectorHost {
public:
    virtual ~FileSelectorHost() = default;

    // A status text for the main window's status line ("" clears it).
    virtual void StatusMessage(const std::string& /*text*/) {}
    // The user settled on an entry (or Delete Marked changed the list): the
    // owner view should open the current path.
    virtual void NotifyOwner() {}

    // "Choose field": names is the list's field names, each followed by a
    // tab; field holds the preset and receives the answer ("" for <none>).
    // False when cancelled.
    virtual bool AskField(const std::string& /*names*/, std::string& /*field*/) { return false; }
    // The destination folder of a copy, starting at folder; receives the
    // chosen folder. False when cancelled.
    virtual bool AskFolder(const std::string& /*title*/, std::string& /*folder*/) { return false; }
    // "Deleting files from VNL list": false when cancelled; fromDisk gets
    // the check box.
    virtual bool AskDeleteFromList(bool& /*fromDisk*/) { return false; }
    // A Yes/No question; true only for Yes.
    virtual bool Confirm(const std::string& /*text*/) { return false; }
    // A warning box and a plain box with an OK button.
    virtual void Warn(const std::string& /*text*/) {}
    virtual void Inform(const std::string& /*text*/) {}

    // Long work: begin (wait cursor or progress window), a text every tenth
    // file, end.
    virtual void BeginWork(bool /*withProgressWindow*/) {}
    virtual void WorkText(const std::string& /*text*/) {}
    virtual void EndWork() {}

    // The list was filled again or entries were removed (redraw all).
    virtual void ListChanged() {}
    // The mark of entry index changed.
    virtual void MarkChanged(int /*index*/) {}
    // A new entry became current (select and show it).
    virtual void CurrentChanged() {}

    // The folder tree beside the list. SelectInTree walks the tree to path
    // (a folder or list file), making it the tree's current item when select
    // is set; false when the tree cannot reach it. StepTreeFolder moves the
    // tree's current item to its next (+1) or previous (-1) sibling folder
    // and gives the new current folder; false when it did not move.
    // RefillTree lists the tree's roots again. Without a tree: reachable,
    // no siblings.
    virtual bool SelectInTree(const std::string& /*path*/, bool /*select*/) { return true; }
    virtual bool StepTreeFolder(int /*direction*/, std::string& /*folder*/) { return false; }
    virtual void RefillTree() {}
};
