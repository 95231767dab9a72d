// The main window: playlist, transport, waveform and the program's start-up and close.
// Everything here runs on the GUI thread, except scanPeaks (scan threads) and
// loopSyncCallback (the mixer thread).
#pragma once

#include "audio_engine.h"
#include "hotkeys/global_hotkeys.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QAction;
class QFileDialog;
class QFrame;
class QLabel;
class QMenuBar;
class QPainter;
class QMenu;
class QPushButton;
class QScrollBar;
class QSlider;
class QStatusBar;
class QTimer;
class WaveformView;
class PlaylistBox;
class InAppHotKeys;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up steps. False when the program must end at once (wrong engine version).
    // Handlers marked "modal" open a message box or a dialog: a nested event loop in which
    // timers and hot keys still run, so they may be re-entered and must not act afterwards on
    // state read before the box opened.
    bool startUp();
    bool mayClose();  // modal: the close question
    void shutDown();
    void onDestroying();
    void handleWindowKey(int key);
    void showErrorAndEnd(const QString& message);  // modal
    bool endRequested() const { return endRequested_; }

    // Track loading.
    void loadSelectedTrack();  // modal through openSelectedTrack
    bool openSelectedTrack();  // modal: "Can't play file"
    void onPlaylistClicked();

    // Transport.
    void play();
    void stop();
    void togglePause();
    void skipForward();
    void skipBack();
    void onSeekBarChanged();
    void onSeekBarScrolled();
    void onSecondTick();
    void onVolumeChanged();

    // Loop region. Mouse positions are x in pixels of waveformView.
    void onWaveformMouseDown(Qt::MouseButton button, int x);
    void onWaveformMouseMove(int x);
    void onWaveformMouseUp();
    void setLoopStart(std::uint64_t pos);
    void setLoopEnd(std::uint64_t pos);
    // Runs on the mixer thread.
    static void loopSyncCallback(std::uint32_t handle, std::uint32_t channel, std::uint32_t data, void* user);

    // Peak scanner: runs on a scan thread.
    void scanPeaks(std::uint32_t channel);

    // Waveform.
    void onWaveformTick();
    void drawWaveform();
    void drawMarkerLine(int row, QColor colour, std::uint64_t position);
    void paintWaveform(QPainter& painter);

    // Playlist.
    void newList();         // modal: the open dialog
    void addFilesToList();  // modal: the open dialog
    void onPopupAddFilesTriggered();
    void removeSelectedEntry();
    void clearList();
    void markProcessedAndLoadNext();  // modal: a failed rename is reported
    void updateTotalDuration();
    // Files given to the program (command line, dropped, handed over by a second launch): paths
    // or file URLs, appended in the order given, a folder as its playable files in name order;
    // the first of them loads. Missing and processed files are named in one message (modal).
    void openFiles(const QStringList& arguments);
    // Reopens the list kept by the last session: its entries that still exist, the loaded one
    // at its position, paused. Missing entries are named in one message (modal).
    void reopenKeptList();
    // Writes the list, the loaded entry and its position to the user's data folder.
    void keepList();
    // Files a later start of the program handed over (absolute paths; none: only come to the
    // front). Taken as openFiles takes them once no box or dialog of ours is open.
    void takeHandedOverFiles(const QStringList& files);

    // Menus.
    void openEditor();
    void showControlsHelp();  // modal
    void toggleGlobalHotKeys();
    void exitProgram();  // modal: the close question
    void showAbout();  // modal

    // Hot keys. `id` is 1 to 7, as registered; `autoRepeat` when the key is held down.
    void registerPlayerHotKeys();
    void unregisterPlayerHotKeys();
    void onHotKey(int id, bool autoRepeat = false);
    // Where the hot keys act now, and why: the help box's last line.
    QString hotKeysReachText() const;

    // Controls, named as in the layout.
    QWidget* clientArea = nullptr;
    QFrame* waveformFrame = nullptr;
    QFrame* controlPanel = nullptr;
    QFrame* playLamp = nullptr;
    QFrame* pauseLamp = nullptr;
    QFrame* stopLamp = nullptr;
    QFrame* backLamp = nullptr;
    QFrame* forwardLamp = nullptr;
    WaveformView* waveformView = nullptr;
    QScrollBar* seekBar = nullptr;
    QPushButton* playButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* forwardButton = nullptr;
    QPushButton* backButton = nullptr;
    QPushButton* newListButton = nullptr;
    QLabel* positionBytesLabel = nullptr;
    QLabel* trackDurationLabel = nullptr;
    QLabel* markerTimeLabel = nullptr;
    QLabel* timingLabel = nullptr;
    QLabel* volumeCaption = nullptr;
    QLabel* totalDurationCaption = nullptr;
    QLabel* trackDurationCaption = nullptr;
    QLabel* totalDurationLabel = nullptr;
    QSlider* volumeSlider = nullptr;
    PlaylistBox* playlist = nullptr;
    QStatusBar* mainStatusBar = nullptr;
    QLabel* statusPanels[3] = {nullptr, nullptr, nullptr};
    QFileDialog* openFilesDialog = nullptr;
    QTimer* waveformTimer = nullptr;
    QTimer* secondTimer = nullptr;
    QMenuBar* mainMenu = nullptr;
    QMenu* fileMenu = nullptr;
    QAction* newListAction = nullptr;
    QAction* addFilesAction = nullptr;
    QAction* reopenListAction = nullptr;  // disabled when the last session kept nothing
    QAction* exitSeparator = nullptr;
    QAction* exitAction = nullptr;
    QMenu* toolsMenu = nullptr;
    QAction* openEditorAction = nullptr;
    QAction* globalHotKeysAction = nullptr;
    QMenu* helpMenu = nullptr;
    QAction* controlsHelpAction = nullptr;
    QAction* aboutAction = nullptr;
    QMenu* playlistMenu = nullptr;
    QAction* popupAddFilesAction = nullptr;
    QAction* popupSeparator1 = nullptr;
    QAction* removeEntryAction = nullptr;
    QAction* clearListAction = nullptr;
    QAction* popupSeparator2 = nullptr;
    QAction* markProcessedAction = nullptr;
    QAction* popupControlsHelpAction = nullptr;

    // Panel texts of the status bar.
    void setStatusText(int panel, const QString& text);
    QString statusText(int panel) const;

signals:
    // The program should end when control returns to the event loop (main() connects it).
    void programEndRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildLayout();
    void buildMenus();
    void setLamp(QFrame* lamp, bool lit);
    void unlight(std::initializer_list<QFrame*> lamps);
    void handFocusBack(QPushButton* button);
    void setTransportEnabled(bool enabled);
    void blackOutWaveform();
    void attachScrollChange();
    void detachScrollChange();
    void addFiles();
    void appendEntries(const QStringList& paths);
    void stopScans();
    QStringList execOpenDialog();
    void requestEnd();
    void deliverHandedOverFiles();
    QList<QStringList> handedOver_;  // waiting for the open box or dialog to close

    // What waveBitmap shows: a tick that would draw the same picture draws nothing.
    struct Picture {
        std::uint32_t bytesPerPixel = 0;
        std::array<int, 6> markers{};  // column and whole seconds of loop start, loop end, play
        std::vector<std::int16_t> peaks;  // left then right
        bool operator==(const Picture&) const = default;
    };
    // Fills `p` with what the picture would show now; reuses its buffer, so a tick allocates nothing.
    // Returns the play position it saw.
    std::uint64_t takePicture(Picture& p) const;
    std::optional<Picture> shownPicture_;
    Picture tickPicture_;

    // The list as the last session left it, read at start-up; empty when nothing was kept.
    QStringList keptEntries_;
    int keptLoaded_ = -1;
    std::uint64_t keptPosition_ = 0;
    // The state file is only written once this session has changed the list, so that a
    // session that never touched it keeps the last one's.
    bool listTouched_ = false;
    bool keepFailureReported_ = false;  // a state file that cannot be written is reported once
    QTimer* keepTimer_ = nullptr;
    void readKeptList();
    void onListChanged();

    std::unique_ptr<GlobalHotKeys> hotKeys_;
    InAppHotKeys* inAppHotKeys_ = nullptr;
    std::set<int> heldHotKeys_;      // ids a system-wide back-end holds now
    std::set<int> answeredHotKeys_;  // ids whose back-end has answered (the portal answers later)
    QMetaObject::Connection scrollChange_;
    bool endRequested_ = false;
    bool blackOutPending_ = false;  // the next paint of waveformView is black (list commands)
    bool closed_ = false;
    bool shownOnce_ = false;
};
