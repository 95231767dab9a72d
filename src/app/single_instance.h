// One program per user and display: the first one listens on a local socket; a later start
// hands its files (and its working folder, against which they are named) over and ends.
// GUI thread.
#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket's path for this user and display (needs a QGuiApplication).
    static QString serverPath();
    // Hands `files` to the program that listens: true once it took them (or got them and did
    // not answer in time), false when none listens.
    static bool handOver(const QStringList& files);
    // Takes the name for this program and listens; false when another program holds it. A
    // socket that a crashed program left behind is removed first.
    bool listen();
    bool listening() const;

signals:
    // Files a later start handed over, made absolute against its working folder; empty when it
    // named none (then the window only comes to the front).
    void filesHandedOver(const QStringList& files);

private:
    void onNewConnection();
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};
