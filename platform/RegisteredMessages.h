#pragma once
// Window messages identified by name.
//
// Windows talk to each other (and workers talk to their windows) with
// messages whose ids are not fixed numbers: a component asks for the id of a
// name and gets the same id for the same name for as long as the process
// runs, from any source file and any thread. Every name is a product word, a
// topic and an underscore followed by the program's braced GUID, so that
// nothing else in the process can collide with it.
//
// The ids below are registered during static initialisation (before the
// first window exists) and are read-only afterwards. A component may hold
// its own copy of an id registered from the same name; every copy agrees.
#include <string>
#include <string_view>

namespace platform {

using MessageId = unsigned;

// The program's own GUID in registry form: braces, 32 upper-case hex digits
// in groups 8-4-4-4-12. Without the braces it also names the application's
// single-instance lock ("QuenfelW-" + GUID).
inline constexpr std::string_view kProgramGuid = "{4C7E2A19-B35D-4F08-9E61-7A2D0C5B83F4}";

// Returns prefix + kProgramGuid, the full name of one of the program's messages.
std::string MessageName(std::string_view prefix);

// Returns the id of the name: the same non-zero id for the same name
// (compared byte-wise, case-sensitive) for the life of the process. An empty
// name, or more names than the id range holds, gives 0, which matches no
// message. Ids lie in 0xC000..0xFFFF. Thread-safe.
MessageId RegisterWindowMessage(std::string_view name);

// Prefixes of the program's messages. The card reader registers only
// kFolderTreePrefix.
inline constexpr std::string_view kViretaPrefix = "Vireta_";
inline constexpr std::string_view kAreYouMePrefix = "ViretaAreYouMe_";
inline constexpr std::string_view kViewStatePrefix = "Vireta_ViewState_";
inline constexpr std::string_view kVRthreadPrefix = "Vireta_VRthread_";
inline constexpr std::string_view kVRworkerPrefix = "Vireta_VRworker_";
inline constexpr std::string_view kVyrThreadPrefix = "Vireta_VyrThread_";
inline constexpr std::string_view kFnDLPrefix = "Vireta_FnDL_";
inline constexpr std::string_view kFolderTreePrefix = "Vireta_FolderTree_";
inline constexpr std::string_view kUnattendedSupervisorPrefix = "Vireta_UnattendedSupervisor_";
inline constexpr std::string_view kVyrPainterPrefix = "Vireta_VyrPainter_";
inline constexpr std::string_view kTRHloggerPrefix = "Vireta_TRHlogger_";
inline constexpr std::string_view kTRHpainterPrefix = "Vireta_TRHpainter_";

}  // namespace platform

// The program's message ids. Sent (synchronous) or posted (queued) as the
// owner of each message decides:
//   msgVireta               sent by views, bars and dialogs to the main frame's
//                           dispatcher; command code in word, argument in long,
//                           reply is the result
//   msgViretaAreYouMe       a second instance asks; the main frame answers with
//                           the message's own id
//   msgViewState            main frame -> call views, view-state updates
//   msgVRthread, msgVRworker, msgVyrPainter   registered only, never sent
//   msgVyrThread            posted by VyrThread workers to their owner window,
//                           codes 1..7 (see core/VyrThread.h)
//   msgFnDL                 card download run page, to itself: starts a run
//   msgFolderTree           folder-change watcher -> folder trees; word = index
//                           of the volume whose contents changed
//   msgUnattendedSupervisor unattended supervisor <-> recorder views
//   msgTRHlogger            temperature/humidity logger -> its graph view
//   msgTRHpainter           temperature/humidity painter -> its graph view
inline const platform::MessageId msgVireta =
    platform::RegisterWindowMessage(platform::MessageName(platform::kViretaPrefix));
inline const platform::MessageId msgViretaAreYouMe =
    platform::RegisterWindowMessage(platform::MessageName(platform::kAreYouMePrefix));
inline const platform::MessageId msgViewState =
    platform::RegisterWindowMessage(platform::MessageName(platform::kViewStatePrefix));
inline const platform::MessageId msgVRthread =
    platform::RegisterWindowMessage(platform::MessageName(platform::kVRthreadPrefix));
inline const platform::MessageId msgVRworker =
    platform::RegisterWindowMessage(platform::MessageName(platform::kVRworkerPrefix));
inline const platform::MessageId msgVyrThread =
    platform::RegisterWindowMessage(platform::MessageName(platform::kVyrThreadPrefix));
inline const platform::MessageId msgFnDL =
    platform::RegisterWindowMessage(platform::MessageName(platform::kFnDLPrefix));
inline const platform::MessageId msgFolderTree =
    platform::RegisterWindowMessage(platform::MessageName(platform::kFolderTreePrefix));
inline const platform::MessageId msgUnattendedSupervisor =
    platform::RegisterWindowMessage(platform::MessageName(platform::kUnattendedSupervisorPrefix));
inline const platform::MessageId msgVyrPainter =
    platform::RegisterWindowMessage(platform::MessageName(platform::kVyrPainterPrefix));
inline const platform::MessageId msgTRHlogger =
    platform::RegisterWindowMessage(platform::MessageName(platform::kTRHloggerPrefix));
inline const platform::MessageId msgTRHpainter =
    platform::RegisterWindowMessage(platform::MessageName(platform::kTRHpainterPrefix));
