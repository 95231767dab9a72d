#include "app/single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;
constexpr qint64 kLargestMessage = 4 * 1024 * 1024;
const QByteArray kTaken("taken\n");

// The display this program shows on, as a file name part.
QString displayTag() {
    const QString platform = QGuiApplication::platformName();
    QString display;
    if (platform == QLatin1String("xcb")) {
        display = qEnvironmentVariable("DISPLAY");
        // ":0" and ":0.0" name the same display.
        display.remove(QRegularExpression(QStringLiteral("\\.\\d+$")));
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        display = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    }
    QString tag = platform + QLatin1Char('-') + display;
    tag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return tag;
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::serverPath() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::tempPath();
    return dir + QStringLiteral("/velarnote-%1-%2.socket").arg(::getuid()).arg(displayTag());
}

bool SingleInstance::handOver(const QStringList& files) {
    QLocalSocket socket;
    socket.connectToServer(serverPath());
    if (!socket.waitForConnected(kConnectMs)) return false;
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out << (QStringList{QDir::currentPath()} + files);
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(kAnswerMs)) return false;
    // The program that listens answers once it has the files; one that is busy still has them.
    QByteArray answer;
    while (answer.size() < kTaken.size() && socket.waitForReadyRead(kAnswerMs)) answer += socket.readAll();
    if (answer != kTaken) qWarning("velarnote: the running program did not confirm the files handed to it");
    return true;
}

bool SingleInstance::listen() {
    if (server_) return true;
    const QString path = serverPath();
    const QByteArray lockName = QFile::encodeName(path + QStringLiteral(".lock"));
    const int fd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qWarning("velarnote: cannot open %s: another start may run beside this one", lockName.constData());
        return true;  // nothing to coordinate with: this program runs on its own
    }
    // Held for the program's life; the system lets it go however the program ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    QLocalServer::removeServer(path);  // a socket left by a program that crashed
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path))
        qWarning("velarnote: cannot listen on %s: %s", qPrintable(path), qPrintable(server_->errorString()));
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > kLargestMessage) {
                socket->abort();
                return;
            }
            QDataStream in(socket);
            in.startTransaction();
            QStringList message;
            in >> message;
            if (!in.commitTransaction()) return;  // more to come
            socket->write(kTaken);
            socket->flush();
            socket->disconnectFromServer();
            if (message.isEmpty()) return;
            const QDir from(message.takeFirst());
            QStringList files;
            // URLs stay as they are; names are taken against the folder the start was made in.
            for (const QString& f : message)
                files << (f.startsWith(QLatin1String("file:")) ? f : from.absoluteFilePath(f));
            emit filesHandedOver(files);
        });
    }
}
