/*
 * Publishes the player on the session bus as an MPRIS media player, so the desktop's media
 * controls can show and drive it. MprisService reads the state from the main window, its playlist
 * and the shared player state, and keeps the last property set it announced. refresh runs on the
 * window's timers, on volume changes and on playlist changes; it compares against that set and
 * signals only what differs. The root and Player adaptors pass commands to the window's hot-key
 * handler, seek bar or volume slider, so a remote command acts as a key press or a drag would.
 * start registers the object before the bus name and undoes it when no name can be had.
 */
#include "mpris/mpris_service.h"

#include "app/main_window.h"
#include "app/player_state.h"
#include "audio_engine.h"
#include "playlist/playlist_box.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The ids of the hot keys whose commands the media controls run.
constexpr int kPlay = 3, kPause = 4, kNext = 5, kPrevious = 6, kStop = 7;

}  // namespace

// Returns null when there is no session bus or a registration fails. The adaptors are children of
// the service and go with it.
MprisService* MprisService::start(MainWindow* window) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    auto* service = new MprisService(window);
    new MprisRootAdaptor(service);
    new MprisPlayerAdaptor(service);
    if (!bus.registerObject(kObjectPath, service)) {
        delete service;
        return nullptr;
    }
    // A second program of the same user (on another display) takes a name of its own.
    QString name = QStringLiteral("org.mpris.MediaPlayer2.velarnote");
    // When the plain name is taken, the process id is appended, for example ".instance12345".
    if (!bus.registerService(name)) {
        name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            bus.unregisterObject(kObjectPath);
            delete service;
            return nullptr;
        }
    }
    service->serviceName_ = name;
    // The baseline for refresh, so the first signal carries only what changed since start.
    service->told_ = service->playerProperties();
    return service;
}

MprisService::MprisService(MainWindow* window) : QObject(window), window_(window) {
    // Follows the window's own ticks: the media controls add no timer of their own.
    connect(window->secondTimer, &QTimer::timeout, this, &MprisService::refresh);
    connect(window->waveformTimer, &QTimer::timeout, this, [this] {
        // Runs on every tenth tick of the waveform timer.
        if (++tickCount_ % 10 == 0) refresh();
    });
    connect(window->volumeSlider, &QSlider::valueChanged, this, &MprisService::refresh);
    connect(window->playlist->model(), &QAbstractItemModel::rowsInserted, this, &MprisService::refresh);
    connect(window->playlist->model(), &QAbstractItemModel::rowsRemoved, this, &MprisService::refresh);
    connect(window->playlist->model(), &QAbstractItemModel::modelReset, this, &MprisService::refresh);
}

MprisService::~MprisService() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!serviceName_.isEmpty()) bus.unregisterService(serviceName_);
    bus.unregisterObject(kObjectPath);
}

// A track counts as loaded only with a non-zero channel, a selected playlist item and a length the
// engine can give. A length of uint64(-1) marks failure.
bool MprisService::loaded() const {
    return player::playChannel != 0 && window_->playlist->itemIndex() >= 0 &&
           engine::channelGetLength(player::playChannel, engine::kPosByte) != std::uint64_t(-1);
}

QString MprisService::playbackStatus() const {
    if (!loaded()) return QStringLiteral("Stopped");
    // A stalled channel is still reported as Playing.
    switch (engine::channelIsActive(player::playChannel)) {
    case engine::kActivePlaying:
    case engine::kActiveStalled: return QStringLiteral("Playing");
    case engine::kActivePaused: return QStringLiteral("Paused");
    default: return QStringLiteral("Stopped");
    }
}

QDBusObjectPath MprisService::trackId() const {
    if (!loaded()) return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    // Channel handles are not reused soon: each load gets an id of its own.
    return QDBusObjectPath(QStringLiteral("/io/velarnote/Velarnote/track/%1").arg(player::playChannel));
}

QVariantMap MprisService::metadata() const {
    QVariantMap m;
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId()));
    if (!loaded()) return m;
    const double seconds = engine::channelBytesToSeconds(
        player::playChannel, engine::channelGetLength(player::playChannel, engine::kPosByte));
    // Seconds become microseconds, with negatives taken as 0. For example, 12.5 s gives 12500000.
    m.insert(QStringLiteral("mpris:length"), qlonglong(std::llround(std::max(0.0, seconds) * 1e6)));
    m.insert(QStringLiteral("xesam:title"), player::currentFileName);
    m.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(player::currentPath).toString());
    return m;
}

qint64 MprisService::positionMicroseconds() const {
    if (!loaded()) return 0;
    const std::uint64_t bytes = engine::channelGetPosition(player::playChannel, engine::kPosByte);
    if (bytes == std::uint64_t(-1)) return 0;
    return std::llround(std::max(0.0, engine::channelBytesToSeconds(player::playChannel, bytes)) * 1e6);
}

// A negative position is taken as 0. The target in bytes is capped first at the track's length and
// then at the seek bar's maximum before the int conversion.
void MprisService::setPositionMicroseconds(qint64 position) {
    if (!loaded()) return;
    const std::uint64_t length = engine::channelGetLength(player::playChannel, engine::kPosByte);
    std::uint64_t bytes = engine::channelSecondsToBytes(player::playChannel, double(std::max<qint64>(position, 0)) / 1e6);
    if (bytes == std::uint64_t(-1)) return;
    bytes = std::min(bytes, length);
    // Through the seek bar, as a drag of it does: the bar and the channel stay together.
    window_->seekBar->setValue(int(std::min<std::uint64_t>(bytes, std::uint64_t(window_->seekBar->maximum()))));
}

QVariantMap MprisService::playerProperties() const {
    const int index = window_->playlist->itemIndex();
    const int count = window_->playlist->count();
    QVariantMap p;
    p.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
    p.insert(QStringLiteral("Metadata"), metadata());
    // The slider value divided by 10. setVolume does the reverse: 0.46 is clamped to 0..1, times
    // 10 gives 4.6, which rounds to 5.
    p.insert(QStringLiteral("Volume"), double(window_->volumeSlider->value()) / 10.0);
    // For example, index 2 in a list of 3 gives false, since 2 is not below 2.
    p.insert(QStringLiteral("CanGoNext"), index >= 0 && index < count - 1);
    p.insert(QStringLiteral("CanGoPrevious"), index > 0);
    const bool isLoaded = loaded();
    p.insert(QStringLiteral("CanPlay"), isLoaded);
    p.insert(QStringLiteral("CanPause"), isLoaded);
    p.insert(QStringLiteral("CanSeek"), isLoaded);
    return p;
}

// Each property is compared with the value last announced. Only the differing ones are sent, with
// an empty list of invalidated names. Nothing is sent when all are equal.
void MprisService::refresh() {
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (told_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    if (changed.isEmpty()) return;
    told_ = now;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

MprisRootAdaptor::MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

QStringList MprisRootAdaptor::supportedMimeTypes() const {
    return {QStringLiteral("audio/mpeg"), QStringLiteral("audio/ogg"),    QStringLiteral("audio/x-vorbis+ogg"),
            QStringLiteral("audio/x-wav"), QStringLiteral("audio/x-aiff"), QStringLiteral("audio/x-mod"),
            QStringLiteral("audio/x-it"),  QStringLiteral("audio/x-xm"),   QStringLiteral("audio/x-s3m")};
}

void MprisRootAdaptor::Raise() {
    MainWindow* w = service_->window();
    w->showNormal();
    w->raise();
    w->activateWindow();
}

// Deferred, so the D-Bus call is answered before close runs.
void MprisRootAdaptor::Quit() {
    // Through the close question: unsaved text is never thrown away.
    QTimer::singleShot(0, service_->window(), [w = service_->window()] { w->close(); });
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {
    // The adaptor relays no signals of the service; Seek and SetPosition emit Seeked themselves.
    setAutoRelaySignals(false);
}

double MprisPlayerAdaptor::volume() const { return double(service_->window()->volumeSlider->value()) / 10.0; }

void MprisPlayerAdaptor::setVolume(double volume) {
    // NaN and infinite values are ignored.
    if (!std::isfinite(volume)) return;
    service_->window()->volumeSlider->setValue(int(std::lround(std::clamp(volume, 0.0, 1.0) * 10.0)));
}

bool MprisPlayerAdaptor::canGoNext() const {
    const PlaylistBox* list = service_->window()->playlist;
    return list->itemIndex() >= 0 && list->itemIndex() < list->count() - 1;
}

bool MprisPlayerAdaptor::canGoPrevious() const { return service_->window()->playlist->itemIndex() > 0; }

// Refreshes right after the command, so the change is announced without waiting for a timer tick.
void MprisPlayerAdaptor::act(int hotKeyId) {
    // A box or dialog of ours is open: the command would act behind it.
    if (QApplication::activeModalWidget()) return;
    service_->window()->onHotKey(hotKeyId);
    service_->refresh();
}

void MprisPlayerAdaptor::Play() { act(kPlay); }

void MprisPlayerAdaptor::Pause() {
    // The pause key toggles, so sending it while not playing would resume playback instead of
    // pausing.
    if (service_->playbackStatus() == QStringLiteral("Playing")) act(kPause);
}

void MprisPlayerAdaptor::PlayPause() {
    const QString status = service_->playbackStatus();
    // The pause key resumes only what it paused; from a stop, play starts.
    if (status == QStringLiteral("Playing") || (status == QStringLiteral("Paused") && player::paused != 0)) act(kPause);
    else act(kPlay);
}

void MprisPlayerAdaptor::Stop() { act(kStop); }
void MprisPlayerAdaptor::Next() { act(kNext); }
void MprisPlayerAdaptor::Previous() { act(kPrevious); }

// offset is relative, in microseconds. A result below zero lands at 0 in the setter. Seeked
// reports the position read back after the move, not the requested one.
void MprisPlayerAdaptor::Seek(qlonglong offset) {
    if (QApplication::activeModalWidget() || !service_->loaded()) return;
    service_->setPositionMicroseconds(service_->positionMicroseconds() + offset);
    emit Seeked(service_->positionMicroseconds());
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
    // A command for a track other than the one loaded now is dropped. With nothing loaded, the id
    // is NoTrack and the metadata has no length, so only position 0 passes, and the setter then
    // does nothing.
    if (QApplication::activeModalWidget() || trackId.path() != service_->trackId().path()) return;
    const QVariant length = service_->metadata().value(QStringLiteral("mpris:length"));
    if (position < 0 || position > length.toLongLong()) return;
    service_->setPositionMicroseconds(position);
    emit Seeked(service_->positionMicroseconds());
}

void MprisPlayerAdaptor::OpenUri(const QString& uri) {
    if (QApplication::activeModalWidget()) return;
    const QUrl url(uri);
    // Only local file URLs are opened, deferred to the event loop so the D-Bus call returns first.
    if (!url.isLocalFile()) return;
    QTimer::singleShot(0, service_->window(), [w = service_->window(), path = url.toLocalFile()] { w->openFiles({path}); });
}
