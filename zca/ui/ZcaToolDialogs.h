#pragma once
// What the three ZCA tool dialogs share: the file and folder choosers they
// call (replaceable by tests), and the registration of their main-window
// commands. UI thread only.
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace zcaui {

// The platform's file dialog: save or open, the initial path, the filter
// ("ZCA Files (*.zca)"); an empty result means cancelled.
using PathChooser = std::function<QString(QWidget* parent, bool save, const QString& initial, const QString& filter)>;
// The folder chooser: the title and start folder; empty when cancelled.
using FolderPicker = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;

// The choosers in force; an empty function restores the real dialogs.
void SetPathChooser(PathChooser chooser);
void SetFolderPicker(FolderPicker picker);
QString ChoosePath(QWidget* parent, bool save, const QString& initial, const QString& filter);
QString PickFolder(QWidget* parent, const QString& title, const QString& start);

// Tools > Join ZCAs (33020), Test ZCA (33249) and Vireta and ZCA (33487)
// open their dialogs modal and without parent. Called once at program start.
void RegisterCommands();

QString Q(const std::string& s);  // Windows-1252 text to the screen's
std::string S(const QString& s);
// The folder of a path, ending in '/'; empty when it has none.
std::string FolderOf(const std::string& path);

}  // namespace zcaui
