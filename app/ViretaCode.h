#pragma once
// Command codes of the program-wide message msgVireta (word = code, long =
// argument, reply = result) and the argument records that travel with some
// of them. Views, bars and dialogs send these to the main frame; the frame
// and the application send some of them on to views.
#include <cstdint>

namespace ViretaCode {
// To the main frame.
constexpr int kHeaderFromSource = 2;      // ViewAndSource*
constexpr int kHeaderRecord = 3;          // header record*, null clears
constexpr int kRecorderChanged = 4;       // forwarded to every call view
constexpr int kRecordingFilePath = 5;     // forwarded to every call view
constexpr int kReloadFileList = 6;        // forwarded to the active view
constexpr int kApplyFilter = 9;           // forwarded to every view
constexpr int kViewCount = 12;
constexpr int kMagnifierOwner = 18;       // QObject*
constexpr int kMagnifierOwnerShow = 19;   // QObject*
constexpr int kMagnifier21 = 21;
constexpr int kMagnifier22 = 22;
constexpr int kHeaderEnter = 23;
constexpr int kHeaderOutcome = 24;        // header bar's outcome number
constexpr int kHeaderEdit = 25;           // view
constexpr int kHeaderEditQuick = 26;      // view
constexpr int kHeaderCancel = 27;
constexpr int kSpeciesRefresh = 28;
constexpr int kViewClosing = 29;          // view
constexpr int kMapTime = 32;              // to the current ZCA view as 61
constexpr int kMapZcaFile = 33;           // to the current ZCA view as 60
constexpr int kRegisterView = 34;         // view
constexpr int kViewActivated = 44;        // view
constexpr int kReadoutText = 47;          // const char*
constexpr int kStatusText = 48;           // const char*
constexpr int kInfoText = 49;             // const char*
constexpr int kViewStateToActive = 50;    // ViewStatePair*
constexpr int kFocusNextView = 54;        // view
constexpr int kViewStateToLinked = 58;    // ViewStatePair*
constexpr int kZca59 = 59;
constexpr int kZca62 = 62;

// To views.
constexpr int kOpenPath = 7;              // const std::string* path
constexpr int kIsShellOpened = 10;
constexpr int kIsRecordBuddy = 11;
constexpr int kIsRecorder = 13;
constexpr int kBecomeRecordBuddy = 30;
constexpr int kBecomeRecorder = 31;
constexpr int kNextFile = 35;
constexpr int kNextFolder = 36;
constexpr int kPreviousFile = 37;
constexpr int kPreviousFolder = 38;
constexpr int kStoreLocation = 39;
constexpr int kSaveRecordedSoFar = 43;
constexpr int kWriteHeader = 46;          // const char* (275 characters)
constexpr int kStartRecording = 51;
constexpr int kStopRecording = 52;
constexpr int kProgramClosing = 53;
constexpr int kTakeFocus = 55;
constexpr int kZcaMapFile = 60;
constexpr int kZcaMapTime = 61;
}  // namespace ViretaCode

// Argument of codes 50 and 58: handed on as msgViewState (word a, long b).
struct ViewStatePair {
    std::intptr_t a = 0;
    std::intptr_t b = 0;
};

// Argument of code 2: the view (its window object) and its header source;
// both null clear the header bar.
struct ViewAndSource {
    void* view = nullptr;
    void* source = nullptr;
};
