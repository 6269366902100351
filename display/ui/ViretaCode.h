#pragma once
// The codes of the program-wide messages between windows, each with what
// travels with it (see platform/ui/TypedMessage.h), and the records some of
// them carry.
//
// msgVireta (word = code, reply = result): views, bars and dialogs send it
// to the main frame; the frame and the application send some codes on to
// views. msgViewState: the main frame hands a view-state change on to views.
// The numbers are the system's; a code of one message says nothing about the
// same number in another.
#include "platform/RegisteredMessages.h"
#include "platform/ui/TypedMessage.h"

#include <concepts>
#include <cstdint>
#include <string>

class QObject;
class VRfilter;
class VRT64;
class VRviewstate;
class ViretaFile;
struct HeaderRecord;
struct ViewAndSource;
struct ViewStateChange;

namespace ViretaCode {
using platform::MessageCode;

// To the main frame.
inline constexpr MessageCode<const ViewAndSource*> kHeaderFromSource{2};
inline constexpr MessageCode<const HeaderRecord*> kHeaderRecord{3};  // null clears the bar
inline constexpr MessageCode<void> kRecorderChanged{4};              // on to every call view
inline constexpr MessageCode<const char*> kRecordingFilePath{5};     // on to every call view
inline constexpr MessageCode<void> kReloadFileList{6};               // on to the active view
inline constexpr MessageCode<VRfilter*> kApplyFilter{9};             // on to every view
inline constexpr MessageCode<void> kViewCount{12};
inline constexpr MessageCode<QObject*> kMagnifierOwner{18};
inline constexpr MessageCode<QObject*> kMagnifierOwnerShow{19};
inline constexpr MessageCode<void> kGraphDotSize{21};  // on to the magnifier's owner
inline constexpr MessageCode<void> kGraphColours{22};  // on to the magnifier's owner
inline constexpr MessageCode<void> kHeaderEnter{23};
inline constexpr MessageCode<int> kHeaderOutcome{24};  // the header bar's outcome number
inline constexpr MessageCode<QObject*> kHeaderEdit{25};
inline constexpr MessageCode<QObject*> kHeaderEditQuick{26};
inline constexpr MessageCode<void> kHeaderCancel{27};
inline constexpr MessageCode<void> kSpeciesRefresh{28};
inline constexpr MessageCode<QObject*> kViewClosing{29};
inline constexpr MessageCode<const VRT64*> kMapTime{32};    // to the current ZCA view as 61
inline constexpr MessageCode<const char*> kMapZcaFile{33};  // to the current ZCA view as 60
inline constexpr MessageCode<QObject*> kRegisterView{34};
inline constexpr MessageCode<QObject*> kViewActivated{44};
inline constexpr MessageCode<const char*> kReadoutText{47};
inline constexpr MessageCode<const char*> kStatusText{48};
inline constexpr MessageCode<const char*> kInfoText{49};
inline constexpr MessageCode<const ViewStateChange*> kViewStateToActive{50};
inline constexpr MessageCode<QObject*> kFocusNextView{54};
inline constexpr MessageCode<const ViewStateChange*> kViewStateToLinked{58};
inline constexpr MessageCode<void> kLeaveTransform{59};  // on to the current ZCA view
inline constexpr MessageCode<int> kShowChannel{62};      // on to the current ZCA view; 0 all

// To views.
inline constexpr MessageCode<void> kZcaUpdateStates{0};  // a ZCA view only renews its command states
inline constexpr MessageCode<void> kFileChosen{6};       // from the file list; kReloadFileList handed on
inline constexpr MessageCode<const std::string*> kOpenPath{7};
inline constexpr MessageCode<void> kSendStatusText{8};
inline constexpr MessageCode<void> kIsShellOpened{10};
inline constexpr MessageCode<void> kIsRecordBuddy{11};
inline constexpr MessageCode<void> kIsRecorder{13};
inline constexpr MessageCode<std::string*> kReadSpeciesField{14};  // filled in, empty when none
inline constexpr MessageCode<void> kBecomeRecordBuddy{30};
inline constexpr MessageCode<void> kBecomeRecorder{31};
inline constexpr MessageCode<void> kNextFile{35};
inline constexpr MessageCode<void> kNextFolder{36};
inline constexpr MessageCode<void> kPreviousFile{37};
inline constexpr MessageCode<void> kPreviousFolder{38};
inline constexpr MessageCode<void> kStoreLocation{39};
inline constexpr MessageCode<const std::string*> kReplaceSpecies{40};  // null only takes the focus
inline constexpr MessageCode<void> kRelabelMarked{41};
inline constexpr MessageCode<void> kUndoSpecies{42};
inline constexpr MessageCode<void> kSaveRecordedSoFar{43};
inline constexpr MessageCode<void> kZcaRefresh{45};
inline constexpr MessageCode<const char*> kWriteHeader{46};  // 275 characters
inline constexpr MessageCode<void> kStartRecording{51};
inline constexpr MessageCode<void> kStopRecording{52};
inline constexpr MessageCode<void> kProgramClosing{53};
inline constexpr MessageCode<void> kTakeFocus{55};
inline constexpr MessageCode<const std::string*> kAddSpecies{57};  // null only takes the focus
inline constexpr MessageCode<const char*> kZcaMapFile{60};
inline constexpr MessageCode<const VRT64*> kZcaMapTime{61};
}  // namespace ViretaCode

// msgViewState codes: a change the user made in one view (or a dialog) for
// the active view or the views linked to it.
namespace ViewStateCode {
using platform::MessageCode;
inline constexpr MessageCode<int> kDotSize{1};
inline constexpr MessageCode<int> kDotsPerPixel{2};
inline constexpr MessageCode<void> kLinkedCode3{3};
inline constexpr MessageCode<void> kLinkedCode4{4};
inline constexpr MessageCode<void> kLinkedCode5{5};
inline constexpr MessageCode<void> kSkipNext{6};
inline constexpr MessageCode<int> kFmax{7};
inline constexpr MessageCode<int> kFmin{8};
inline constexpr MessageCode<int> kFreqIsLog{9};
inline constexpr MessageCode<void> kReload{10};
inline constexpr MessageCode<const VRviewstate**> kStateOf{11};  // filled with the view's state
inline constexpr MessageCode<int> kCompressed{12};
inline constexpr MessageCode<int> kLinkViews{13};
inline constexpr MessageCode<int> kMagnification{14};
inline constexpr MessageCode<int> kPixelsBetweenCalls{15};
inline constexpr MessageCode<void> kRestorePreset{16};
inline constexpr MessageCode<int> kRetainStatus{17};
inline constexpr MessageCode<int> kScaleAbsolute{18};
inline constexpr MessageCode<const VRviewstate*> kDisplaySettings{19};
inline constexpr MessageCode<const VRviewstate*> kSetState{20};
inline constexpr MessageCode<void> kWholeFile{21};
inline constexpr MessageCode<void> kSavePreset{22};
}  // namespace ViewStateCode

// Argument of kViewStateToActive and kViewStateToLinked: one msgViewState
// code and what goes with it, built only through Of so that the pair
// matches.
struct ViewStateChange {
    int code = 0;
    std::intptr_t value = 0;
    const VRviewstate* state = nullptr;

    static ViewStateChange Of(platform::MessageCode<void> c) { return {c.value, 0, nullptr}; }
    template <std::integral I>
    static ViewStateChange Of(platform::MessageCode<I> c, std::type_identity_t<I> v) {
        return {c.value, static_cast<std::intptr_t>(v), nullptr};
    }
    static ViewStateChange Of(platform::MessageCode<const VRviewstate*> c, const VRviewstate* s) {
        return {c.value, 0, s};
    }
};

// Delivers change to view as msgViewState, the way the code carries it.
std::intptr_t SendViewState(QObject* view, const ViewStateChange& change);

// Argument of kHeaderFromSource: the view and the file whose header it
// shows; both null clear the header bar.
struct ViewAndSource {
    QObject* view = nullptr;
    ViretaFile* source = nullptr;
};
