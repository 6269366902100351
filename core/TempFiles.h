#pragma once
// The temporary files our writers leave in a user's folder while they work,
// and the sweep that removes those a crash left behind.
//
// Every temporary file has one pattern, hidden and never a recording name:
//   "." + <name it stands for> + "." + <place> + "-" + <process id> + "-" +
//   <counter> + ".qwtmp"
// (the name part shortened so the whole stays within the file system's name
// limit). <place> is 8 lowercase hex digits hashing the host name and the
// process-id namespace (PlaceTag): a process id means something only where
// it was given, and a sandbox or another machine writing the same shared
// folder gives its own. A whole file that claims its name by creating it
// empty (where the file system can neither refuse to replace nor link, see
// NoReplaceFile) first takes a claim name, which says exactly which name it
// claims:
//   "." + <name> + "." + <place> + "-" + <process id> + "-" + <counter> +
//   ".claim-" + <16 hex digits hashing the whole name> + ".qwtmp".
// Names of the earlier pattern, without <place>, are still recognised.
// A numbered name reserved by PathString::MakeUniqueFileName
// ("<base>_NNNN[.<ext>]") is an empty file whose modification time is
// kReservationTime until its caller fills it.
//
// Stale means: left by a process that is gone. A temporary file is stale
// when it is ours (same user), was last changed before this process started
// and either was made here (its place is ours, or it has none) and its
// process is no longer running (or is this process, from before a restart
// under the same id), or was made elsewhere and was last changed more than
// a day ago (its process cannot be asked); an empty reservation is stale
// when ours and last changed before this process started. Where this
// process cannot read its namespace, every name with a place is judged by
// its age. SweepStale removes those of one folder, the first time a folder
// is written or listed in this process: every file that can be stale
// already exists then. A stale file under a claim name whose claimed name
// is an empty regular file of ours is moved over it instead, finishing the
// naming its process was killed in. A file under a claim name that is
// write-protected (MarkKept) is never stale.
//
// Any thread may call any function.
#include <ctime>
#include <string>
#include <string_view>

struct stat;

class TempFiles {
public:
    static constexpr const char* kSuffix = ".qwtmp";
    // The modification time that marks a reserved, still empty name.
    static constexpr std::time_t kReservationTime = 1;

    // A new temporary name (no folder) for a file to be named `name`.
    static std::string MakeName(const std::string& name);
    // A new claim name (no folder) for a whole file that claims `name`.
    static std::string MakeClaimName(const std::string& name);
    // True for a name made by MakeName or MakeClaimName (by any process,
    // this version or an earlier one); pid receives its process id.
    static bool IsTemporaryName(std::string_view name, long* pid = nullptr);
    // The place the names made by this process say (8 hex digits).
    static std::string PlaceTag();
    // The place of a process on host hostName in the process-id namespace
    // pidNamespace (as /proc/self/ns/pid names it; empty where it cannot be
    // read): PlaceTag is this process's.
    static std::string PlaceTagOf(std::string_view hostName, std::string_view pidNamespace);

    // Creates a new temporary file in `folder` (ending in '/', or empty for
    // the current folder) for the file `name` there, exclusively, mode 0666
    // less the umask. Returns the open descriptor (read and write) and its
    // path, or -1 with errno set. Sweeps the folder first.
    static int Create(const std::string& folder, const std::string& name, std::string& path);
    // An unnamed scratch file in `folder` that vanishes when closed (and so
    // leaves nothing behind after a crash): O_TMPFILE where the file system
    // has it, else a temporary file unlinked at once. -1 with errno on failure.
    static int CreateScratch(const std::string& folder);

    // Marks the open, empty file fd as a reserved name.
    static void MarkReservation(int fd);
    // True for an empty regular file marked as a reserved name.
    static bool IsReservation(const struct stat& st);
    // Marks the whole file at the claim name `path`, which its writer could
    // move to no name and reported there, as kept: its write permission is
    // taken away (the one mark FAT and exFAT hold too), and no sweep
    // removes it. False with errno set when the mark could not be made.
    static bool MarkKept(const std::string& path);
    // True for a temporary file's name, or for a numbered name in folder
    // that is still a bare reservation: neither is ever shown as a file.
    static bool IsLeftOver(const std::string& folder, std::string_view name);

    // Removes this user's stale temporary files and reservations in folder
    // (ending in '/'), or finishes their naming (see above), once per folder
    // and process. The folder is synced when anything changed. Failures are
    // ignored: a file that stays is only removed later.
    static void SweepStale(const std::string& folder);

    // When this process started (as the sweep judges ages).
    static timespec ProcessStart();
    // Test seam: the start time the sweep compares with; also forgets which
    // folders were swept. A zero time restores the real start. A start later
    // than the clock stands for a later run: the age of a file made
    // elsewhere is then judged from it.
    static void SetProcessStartForTesting(timespec start);
    // Test seam: the names made from now on say `tag` and `pid` in place of
    // this place and process, as a writer elsewhere (a sandbox, another
    // machine) makes them; an empty tag restores the real ones.
    static void SetWriterForTesting(const std::string& tag, long pid);
};
