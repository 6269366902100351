#include "platform/ui/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cctype>

#include "platform/RegisteredMessages.h"

SingleInstance::SingleInstance(const std::string& fileName, const QString& folder, QObject* parent)
    : QObject(parent)
{
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    const QString base = QDir(dir).filePath(QString::fromStdString(fileName));
    socketPath_ = base;
    lockPath_ = base + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
}

QByteArray SingleInstance::HandshakeText()
{
    return QByteArray::fromStdString(platform::MessageName(platform::kAreYouMePrefix)) + '\n';
}

namespace {
const QByteArray kOpenPrefix = QByteArrayLiteral("open ");
}

QByteArray SingleInstance::RequestText(const QString& fileToOpen)
{
    QByteArray line;
    if (!fileToOpen.isEmpty())
        line = kOpenPrefix + QFile::encodeName(fileToOpen).toPercentEncoding();
    return HandshakeText() + line + '\n';
}

bool SingleInstance::ParseRequest(const QByteArray& message, QString& fileToOpen)
{
    fileToOpen.clear();
    const QByteArray handshake = HandshakeText();
    if (message.size() > kMaxRequest || !message.startsWith(handshake) || !message.endsWith('\n'))
        return false;
    const QByteArray line = message.mid(handshake.size()).chopped(1);
    if (line.isEmpty())
        return true;
    if (!line.startsWith(kOpenPrefix))
        return false;
    const QByteArray encoded = line.mid(kOpenPrefix.size());
    // Only what toPercentEncoding writes: no line end, no blank, no control.
    for (char c : encoded)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '%' || c == '-' || c == '.' || c == '_' || c == '~'))
            return false;
    const QByteArray path = QByteArray::fromPercentEncoding(encoded);
    if (!path.startsWith('/') || path.contains('\0') || path.contains('\n'))
        return false;
    fileToOpen = QFile::decodeName(path);
    return true;
}

bool SingleInstance::TryLock()
{
    lock_ = std::make_unique<QLockFile>(lockPath_);
    lock_->setStaleLockTime(0);  // stale only when its process is gone
    if (lock_->tryLock(0))
        return true;
    if (lock_->error() == QLockFile::LockFailedError)
        return false;
    // No lock can be made here at all: run rather than refuse to start.
    lock_.reset();
    return true;
}

bool SingleInstance::AskRunningInstance(int timeoutMs, const QString& fileToOpen) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(RequestText(fileToOpen));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray reply;
    while (!reply.endsWith('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
        reply += socket.readAll();
        if (reply.size() > 256)
            return false;
    }
    return reply == HandshakeText();
}

bool SingleInstance::Listen(std::function<bool()> onAreYouMe, std::function<void(const QString&)> onOpen)
{
    onAreYouMe_ = std::move(onAreYouMe);
    onOpen_ = std::move(onOpen);
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
    }
    // Holding the lock, any socket file left by a crash is ours to remove.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_))
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, s, [this, s] {
                QByteArray got = s->property("got").toByteArray() + s->readAll();
                if (got.size() > kMaxRequest) {
                    s->abort();
                    return;
                }
                s->setProperty("got", got);
                if (got.count('\n') < 2)
                    return;
                QString file;
                const bool wellFormed = ParseRequest(got, file);
                const bool answered = wellFormed && onAreYouMe_ && onAreYouMe_();
                if (answered)
                    s->write(HandshakeText());
                s->flush();
                s->disconnectFromServer();
                // The answer goes first: the other start is waiting for it,
                // and opening may ask the user something.
                if (answered && !file.isEmpty() && onOpen_)
                    QMetaObject::invokeMethod(this, [this, file] { onOpen_(file); }, Qt::QueuedConnection);
            });
        }
    });
    return true;
}
