#pragma once
// One running instance of a program, in place of a named mutex.
//
// The first start takes a lock file and listens on a local socket, both
// named from the instance's file name in a per-user folder (the runtime
// folder by default). A socket's path holds at most 106 bytes: where the
// folder is too long for the name, the socket gets a short name made from
// the whole path ("qw-" + 16 hex digits) in that folder or, where even that
// does not fit, in a private folder of the user's ("/tmp/qw-<uid>", made
// with mode 0700 and used only while it is the user's own and closed to
// others). A later start that finds the lock held connects and
// sends its request (platform/InstanceRequest.h): the handshake and, when it
// was given a file, that file's path. The first instance answers with the
// handshake text; to a request without a file, after its main window came
// to the front. A file is opened by exactly one of the two: the later start
// that got the answer while it still waited sends the go-ahead and leaves
// the file to the first, which comes to the front and opens it once the
// go-ahead arrives; a later start that gave up closes the connection
// without it and opens the file itself in its own window, and the first
// drops a request whose connection ends without the go-ahead, however late
// it read it, staying where it is behind that window. The socket is the
// user's own (its permissions keep other users out); a message that is not
// one whole, well-formed request is dropped unanswered. A lock left by a
// crashed process is stale (its process is gone) and is taken over. The
// lock is held until this object is destroyed.
//
// The program decides the name, and so which starts count as one instance
// (QuenfelW: one per program file, app/InstanceName.h).
//
// UI thread only.
#include <sys/types.h>

#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // fileName: the lock file's and the socket's name, a bare file name (the
    // socket's shortened where the path would not fit, see above). folder
    // empty: the user's runtime folder.
    explicit SingleInstance(const std::string& fileName, const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the instance. False only when another
    // live process holds the lock; a lock that cannot be made at all (no
    // writable folder) lets the program run.
    bool TryLock();

    // Asks the running instance to come to the front and, when fileToOpen
    // (an absolute path) is given, to open that file. True when it answered
    // the handshake within timeoutMs for each step and, with a file, the
    // go-ahead went out: the file is then the running instance's to open.
    // False: the running one does not open it (the caller may).
    bool AskRunningInstance(int timeoutMs = 200, const QString& fileToOpen = QString()) const;

    // Answers requests: onAreYouMe raises the window and returns true when
    // it is there to raise. For a request without a file it is called before
    // the answer, which it may refuse; for one that named a file, once the
    // later start's go-ahead came (never when its connection ended without
    // it), and onOpen then gets the file when it returned true. canAnswer,
    // when given, is asked before the answer to a request that names a file
    // (the later start leaves its file to this one once answered), and may
    // refuse it without raising anything. False when the socket cannot
    // listen; ListenError then says why.
    bool Listen(std::function<bool()> onAreYouMe, std::function<void(const QString&)> onOpen = {},
                std::function<bool()> canAnswer = {});
    QString ListenError() const { return listenError_; }

    // Where the socket is (see above).
    QString SocketPath() const { return socketPath_; }

    // The handshake text.
    static QByteArray HandshakeText();

    // Puts the private folder at folder and has it count as safe only when
    // owner owns it; an empty folder restores /tmp/qw-<uid> and the user's
    // own uid. For tests, before instances are made.
    static void SetPrivateFolderForTesting(const QString& folder, uid_t owner);

private:
    // Reads one later start's request from s and answers it; s goes when
    // its connection ends.
    void Serve(QLocalSocket* s);

    QString socketPath_;
    QString privateFolder_;  // the socket's folder when it is the private one; else empty
    QString lockPath_;
    QString listenError_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    std::function<bool()> onAreYouMe_;
    std::function<void(const QString&)> onOpen_;
    std::function<bool()> canAnswer_;
};
