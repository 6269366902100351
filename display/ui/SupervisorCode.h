#pragma once
// The codes of msgUnattendedSupervisor between the unattended supervisor and
// the recorder and buddy views, each with what travels with it (see
// platform/ui/TypedMessage.h; the records are in devices/SupervisorCommand.h).
// Sent synchronously, except kStopped and kStarted, which are posted.
#include "platform/RegisteredMessages.h"
#include "platform/ui/TypedMessage.h"

class QObject;
struct SupervisorCommand;
struct SupervisorReport;

namespace SupervisorCode {
using platform::MessageCode;

// Supervisor to views (reply = result).
inline constexpr MessageCode<QObject*> kSupervisedBy{8};
inline constexpr MessageCode<void> kStart{9};
inline constexpr MessageCode<void> kStop{10};
inline constexpr MessageCode<void> kIntervalCount{11};  // intervals since the last ask
inline constexpr MessageCode<void> kIsRecording{12};
inline constexpr MessageCode<void> kRecorderFolder{13};  // take the recording folder as recorder
inline constexpr MessageCode<void> kBuddyFolder{14};     // take the recording folder as buddy
inline constexpr MessageCode<const char*> kBuddyFilter{15};
inline constexpr MessageCode<void> kNoIntervals{16};  // none during the last minute
inline constexpr MessageCode<const SupervisorCommand*> kModuleSettings{18};

// Views to the supervisor.
inline constexpr MessageCode<const char*> kFailFile{1};
inline constexpr MessageCode<const char*> kPassFile{2};
inline constexpr MessageCode<const char*> kSummary{3};
inline constexpr MessageCode<const char*> kSavedFile{4};
inline constexpr MessageCode<void> kStopped{5};
inline constexpr MessageCode<void> kStarted{6};
inline constexpr MessageCode<void> kOverflow{7};
inline constexpr MessageCode<const SupervisorReport*> kModuleReport{19};
inline constexpr MessageCode<const char*> kBuddyError{20};
inline constexpr MessageCode<void> kViewGoing{21};
}  // namespace SupervisorCode
