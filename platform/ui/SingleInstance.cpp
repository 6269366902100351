#include "platform/ui/SingleInstance.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>

#include "platform/InstanceRequest.h"
#include "platform/ui/WindowMessage.h"

namespace {

// A local socket's address holds the path and its terminating NUL; Qt
// refuses a path that fills it to the last byte.
constexpr qsizetype kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 2;

bool FitsSocketAddress(const QString& path) { return QFile::encodeName(path).size() <= kMaxSocketPath; }

// Short enough for any folder that leaves room for a name at all, and one
// for each whole path, so that starts given different folders never meet.
QString ShortSocketName(const QString& wholePath) {
    return QStringLiteral("qw-") +
           QString::fromLatin1(
               QCryptographicHash::hash(QFile::encodeName(wholePath), QCryptographicHash::Sha256).toHex().left(16));
}

// The tests' private folder and the owner it must have (empty: the real ones).
QString testPrivateFolder;
uid_t testPrivateOwner = 0;

QString PrivateSocketFolder() {
    return testPrivateFolder.isEmpty() ? QStringLiteral("/tmp/qw-%1").arg(::getuid()) : testPrivateFolder;
}

uid_t PrivateFolderOwner() { return testPrivateFolder.isEmpty() ? ::getuid() : testPrivateOwner; }

// True when folder is a folder (not a link) of this user's that no one else
// may enter. With make, a missing one is made.
bool PrivateFolderIsSafe(const QString& folder, bool make) {
    const QByteArray path = QFile::encodeName(folder);
    if (make && ::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == PrivateFolderOwner() && (st.st_mode & 077) == 0;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& fileName, const QString& folder, QObject* parent) : QObject(parent) {
    QString dir = folder;
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    const QString base = QDir(dir).filePath(QString::fromStdString(fileName));
    lockPath_ = base + QStringLiteral(".lock");
    socketPath_ = base;
    if (!FitsSocketAddress(socketPath_)) socketPath_ = QDir(dir).filePath(ShortSocketName(base));
    if (!FitsSocketAddress(socketPath_)) {
        privateFolder_ = PrivateSocketFolder();
        socketPath_ = privateFolder_ + QLatin1Char('/') + ShortSocketName(base);
    }
}

SingleInstance::~SingleInstance() {
    // A request still open ends unread: its connection's end, when it goes
    // with the server below, must not reach the callbacks gone before it.
    if (server_)
        for (QLocalSocket* s : server_->findChildren<QLocalSocket*>()) s->disconnect();
    if (server_ && server_->isListening()) {
        server_->close();
        // Left empty by the last instance that used it; one still in use
        // stays.
        if (!privateFolder_.isEmpty()) ::rmdir(QFile::encodeName(privateFolder_).constData());
    }
}

QByteArray SingleInstance::HandshakeText() { return QByteArray::fromStdString(platform::InstanceHandshake()); }

void SingleInstance::SetPrivateFolderForTesting(const QString& folder, uid_t owner) {
    testPrivateFolder = folder;
    testPrivateOwner = owner;
}

bool SingleInstance::TryLock() {
    lock_ = std::make_unique<QLockFile>(lockPath_);
    lock_->setStaleLockTime(0);  // stale only when its process is gone
    if (lock_->tryLock(0)) return true;
    if (lock_->error() == QLockFile::LockFailedError) return false;
    // No lock can be made here at all: run rather than refuse to start.
    lock_.reset();
    return true;
}

bool SingleInstance::AskRunningInstance(int timeoutMs, const QString& fileToOpen) const {
    // Nobody else's socket hears which file is asked for.
    if (!privateFolder_.isEmpty() && !PrivateFolderIsSafe(privateFolder_, false)) return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(QByteArray::fromStdString(platform::InstanceRequestText(QFile::encodeName(fileToOpen).toStdString())));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // Giving up closes the connection without the go-ahead: the running one
    // then drops the request, however late it reads it.
    QByteArray reply;
    while (!reply.endsWith('\n')) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
        reply += socket.readAll();
        if (reply.size() > 256) return false;
    }
    if (reply != HandshakeText()) return false;
    if (fileToOpen.isEmpty()) return true;
    // Answered while this start still waits: the file is the running one's
    // once the go-ahead is in its connection, whatever the time now. Only a
    // connection already gone refuses it (a failed write ends it), and then
    // the running one never reads it either.
    socket.write(QByteArray::fromStdString(platform::InstanceGoAhead()));
    socket.flush();
    return socket.state() == QLocalSocket::ConnectedState && socket.bytesToWrite() == 0;
}

bool SingleInstance::Listen(std::function<bool()> onAreYouMe, std::function<void(const QString&)> onOpen,
                            std::function<bool()> canAnswer) {
    onAreYouMe_ = std::move(onAreYouMe);
    onOpen_ = std::move(onOpen);
    canAnswer_ = std::move(canAnswer);
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
    }
    listenError_.clear();
    // Another program's last instance may remove the private folder just
    // as it is made here: then it is made again, once.
    bool listening = false;
    for (int attempt = 0; attempt < 2 && !listening; ++attempt) {
        if (!privateFolder_.isEmpty() && !PrivateFolderIsSafe(privateFolder_, true)) {
            listenError_ = QStringLiteral("%1 is not a folder of the user's own, closed to others").arg(privateFolder_);
            return false;
        }
        // Holding the lock, any socket file left by a crash is ours to remove.
        QLocalServer::removeServer(socketPath_);
        listening = server_->listen(socketPath_);
        if (privateFolder_.isEmpty()) break;
    }
    if (!listening) {
        listenError_ = socketPath_ + QStringLiteral(": ") + server_->errorString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) Serve(s);
    });
    return true;
}

void SingleInstance::Serve(QLocalSocket* s) {
    // What this connection sent so far, and the file of a request that was
    // answered, held until the go-ahead comes.
    struct Request {
        QByteArray got;
        bool answered = false;
        QString file;
    };
    const auto request = std::make_shared<Request>();
    const auto take = [this, s, request] {
        Request& r = *request;
        r.got += s->readAll();
        if (!r.answered) {
            if (static_cast<std::size_t>(r.got.size()) > platform::kMaxInstanceRequest) return s->abort();
            if (r.got.count('\n') < 2) return;
            std::string path;
            if (!platform::ParseInstanceRequest(r.got.toStdString(), path) || !onAreYouMe_) return s->abort();
            r.file = QFile::decodeName(QByteArray::fromStdString(path));
            // Without a file the answer ends the request: to the front now.
            // With one, only with the go-ahead: a later start that gave up
            // shows the file in its own window, which this one must not
            // cover.
            if (r.file.isEmpty() ? !onAreYouMe_() : canAnswer_ && !canAnswer_()) return s->abort();
            r.answered = true;
            r.got.clear();
            // To a later start already gone the answer fails and ends the
            // connection: its request goes unopened.
            s->write(HandshakeText());
            s->flush();
            if (r.file.isEmpty()) s->disconnectFromServer();
            return;
        }
        const QByteArray goAhead = QByteArray::fromStdString(platform::InstanceGoAhead());
        if (r.file.isEmpty() || !goAhead.startsWith(r.got)) return s->abort();
        if (r.got != goAhead) return;
        const QString file = r.file;
        r.file.clear();
        s->disconnectFromServer();
        if (!onAreYouMe_()) return;
        // Opening may ask the user something: not from within the socket's
        // signal.
        if (onOpen_) platform::PostCall(this, [this, file] { onOpen_(file); });
    };
    // A go-ahead that comes with the end of the connection is read before
    // that end is seen; a request whose connection ends unanswered or
    // without the go-ahead goes with it.
    connect(s, &QLocalSocket::readyRead, s, take);
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
}
