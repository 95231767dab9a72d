// The desktop's media controls (MPRIS 2): Velarnote on the session bus as
// org.mpris.MediaPlayer2.velarnote, so that media keys, the desktop's player panels, playerctl
// and pedals that send media keys drive the player as F2 to F8 do. GUI thread only.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class MainWindow;

class MprisService : public QObject {
    Q_OBJECT
public:
    // Registers on the session bus; null, silently, when there is no bus or it refuses.
    static MprisService* start(MainWindow* window);
    ~MprisService() override;

    MainWindow* window() const { return window_; }
    // Compares what the properties say now with what was last told, and emits
    // PropertiesChanged for what differs.
    void refresh();
    // Sets the play position, microseconds from the start, clamped to the track.
    void setPositionMicroseconds(qint64 position);

    QString playbackStatus() const;
    QVariantMap metadata() const;
    qint64 positionMicroseconds() const;
    QDBusObjectPath trackId() const;
    bool loaded() const;

private:
    explicit MprisService(MainWindow* window);
    QVariantMap playerProperties() const;

    MainWindow* window_;
    QString serviceName_;
    QVariantMap told_;
    QString trackPath_;  // of the loaded recording; renewed at each load
    int tickCount_ = 0;
};

class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisService* service);
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Velarnote"); }
    QString desktopEntry() const { return QStringLiteral("velarnote"); }
    QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList supportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    MprisService* service_;
};

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanSeek READ canPlay)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(MprisService* service);
    QString playbackStatus() const { return service_->playbackStatus(); }
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const { return service_->metadata(); }
    double volume() const;
    void setVolume(double volume);
    qlonglong position() const { return service_->positionMicroseconds(); }
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const { return service_->loaded(); }
    bool canControl() const { return true; }

public slots:
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
    void OpenUri(const QString& uri);

signals:
    void Seeked(qlonglong position);

private:
    // Runs a hot key's command unless a box or dialog of ours is open.
    void act(int hotKeyId);
    MprisService* service_;
};
