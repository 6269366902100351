#include "platform/ui/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "platform/InstanceRequest.h"
#include "platform/ui/WindowMessage.h"

SingleInstance::SingleInstance(const std::string& fileName, const QString& folder, QObject* parent) : QObject(parent) {
    QString dir = folder;
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    const QString base = QDir(dir).filePath(QString::fromStdString(fileName));
    socketPath_ = base;
    lockPath_ = base + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

QByteArray SingleInstance::HandshakeText() { return QByteArray::fromStdString(platform::InstanceHandshake()); }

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
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(QByteArray::fromStdString(platform::InstanceRequestText(QFile::encodeName(fileToOpen).toStdString())));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QByteArray reply;
    while (!reply.endsWith('\n')) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
        reply += socket.readAll();
        if (reply.size() > 256) return false;
    }
    return reply == HandshakeText();
}

bool SingleInstance::Listen(std::function<bool()> onAreYouMe, std::function<void(const QString&)> onOpen) {
    onAreYouMe_ = std::move(onAreYouMe);
    onOpen_ = std::move(onOpen);
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
    }
    // Holding the lock, any socket file left by a crash is ours to remove.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, s, [this, s] {
                QByteArray got = s->property("got").toByteArray() + s->readAll();
                if (static_cast<std::size_t>(got.size()) > platform::kMaxInstanceRequest) {
                    s->abort();
                    return;
                }
                s->setProperty("got", got);
                if (got.count('\n') < 2) return;
                std::string path;
                const bool wellFormed = platform::ParseInstanceRequest(got.toStdString(), path);
                const QString file = QFile::decodeName(QByteArray::fromStdString(path));
                const bool answered = wellFormed && onAreYouMe_ && onAreYouMe_();
                if (answered) s->write(HandshakeText());
                s->flush();
                s->disconnectFromServer();
                // The answer goes first: the other start is waiting for it,
                // and opening may ask the user something.
                if (answered && !file.isEmpty() && onOpen_) platform::PostCall(this, [this, file] { onOpen_(file); });
            });
        }
    });
    return true;
}
