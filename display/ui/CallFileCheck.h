#pragma once
// Why a file cannot be opened as a zero-crossing recording, in words a user
// understands. The file engine keeps its own error texts ("Invalid file
// type = 57"); the windows show these instead.
//
// Every text names the file: a first line "Cannot open <path>", a blank
// line, then the reason as a sentence about the file's name
// ("bad.zc is not a zero-crossing file."). Paths are QStrings here; they
// go to the file system with QFile::encodeName.
//
// UI thread (the texts are for message boxes), but nothing here touches a
// widget.
#include <QString>
#include <string>

class CallFileCheck {
public:
    // Empty when path names a regular file that can be read and is not
    // empty, and (with asZcFile) loads as a zero-crossing recording; else
    // the message for the user. Never opens anything but a regular file, so
    // a pipe or a device cannot hold the caller.
    static QString Problem(const QString& path, bool asZcFile = true);

    // The message for a load that failed with the file engine's error text
    // (ViretaFile::GetErrorText) while reading path: the engine's wording
    // turned into the reason a user understands; a text this class does not
    // know is shown as it is, after the file's name.
    static QString FromLoadError(const QString& path, const std::string& engineText);

    // "Cannot open <path>\n\n<reason>".
    static QString Message(const QString& path, const QString& reason);
};
