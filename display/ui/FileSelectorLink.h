#pragma once
// What a call view asks of the file list embedded in it: the folder or list
// file the view steps through. The file selector implements this; a view
// without one (none was supplied) treats every navigation as "no move".
//
// UI thread only. Paths are single-byte (Windows-1252) texts as stored in
// view states; the location is the text kept as a view state's Path.
#include <string>

class QWidget;

class FileSelectorLink {
public:
    virtual ~FileSelectorLink() = default;

    // The view window that owns the list (its messages go there).
    virtual void SetOwnerWindow(QWidget* owner) = 0;
    // Destroys the list's window (the object stays until the view goes).
    virtual void DestroyWindow() = 0;
    // Shows and restores the list window and focuses its list.
    virtual void Present() = 0;

    virtual std::string GetCurrentPath() const = 0;
    virtual int GetSubIndex() const = 0;
    virtual void SetSubIndex(int n) = 0;
    virtual std::string GetLocation() const = 0;
    virtual bool IsCurrentMarked() const = 0;

    // 1 when another entry became current (or another folder was listed),
    // else 0.
    virtual int SelectNext() = 0;
    virtual int SelectPrevious() = 0;
    virtual int SelectNextMarked() = 0;
    virtual int SelectPreviousMarked() = 0;
    virtual int NextFolder() = 0;
    virtual int PreviousFolder() = 0;
    // Makes the file the current entry, listing its folder first when needed.
    virtual void GoToFile(const std::string& path) = 0;
    // Deletes the marked files after the list's own warning.
    virtual void OnDeleteMarked() = 0;

    // Lists a location (a folder, a file, a list file, or a stored
    // location text) and selects its entry when select is 1.
    virtual void OpenLocation(const std::string& /*location*/, int /*select*/) {}
    // 1 when another entry became current; 0 on an empty list.
    virtual int SelectLast() { return 0; }
    // A file new in the listed folder joins the list, current when select
    // is 1; 0, or a negative value when path is not in the listed folder.
    virtual int LocateFile(const std::string& /*path*/, int /*select*/) { return -1; }
    // Kind of the current source (4 entries of a list file, 2 a source
    // whose title goes with the path); 0 when the list has none.
    virtual int GetSourceKind() const { return 0; }
    virtual std::string GetLocationTitle() const { return std::string(); }

    // ---- What the view's file commands use (a list without them does
    // nothing and has no entries) ----
    // The folder the entries' names are relative to, ending with '/'.
    virtual std::string GetBaseFolder() const { return std::string(); }
    virtual int GetEntryCount() const { return 0; }
    // Entry text and full path of entry index; "" outside the list.
    virtual std::string GetFileName(int /*index*/) const { return std::string(); }
    virtual std::string GetFilePath(int /*index*/) const { return std::string(); }
    virtual void MarkItem(int /*index*/) {}
    // 1 marks the current entry, anything else unmarks it.
    virtual void SetCurrentMark(int /*flag*/) {}
    virtual int GetMarkedCount() const { return 0; }
    // The marked entries' texts in list order: reset, then take names until
    // an empty one.
    virtual void ResetMarkedIterator() {}
    virtual std::string GetNextMarkedFile() { return std::string(); }
    virtual void OnUnmarkAll() {}
    virtual void OnReverseMarks() {}
    virtual void OnMarkIfLabelled() {}
    virtual void MarkFilesWithLabel(const std::string& /*label*/) {}
    // Copy or move the marked files (the list asks for the destination).
    virtual int CopyMarkedFiles() { return 0; }
    virtual void CopyMarkedFilesWithFolders() {}
    virtual void OnMoveMarked() {}
    // Lists the paths of a pasted text; negative when nothing was listed.
    virtual int FillFromListText(const std::string& /*text*/) { return -1; }
    virtual int SelectNextLabelled() { return 0; }
    virtual int SelectPreviousLabelled() { return 0; }
};
