// The main window: playlist, transport, waveform and the program's start-up and close.
// Everything here runs on the GUI thread, except ScanPeaks2 (scan threads) and
// LoopSyncCallback (the mixer thread).
#pragma once

#include "bass.h"
#include "hotkeys/global_hotkeys.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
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
class PaintBox;
class PlaylistBox;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Start-up steps. False when the program must end at once (wrong engine version).
    bool FormCreate();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void FormKeyDown(int key);
    void ErrorPop(const QString& message);
    bool endRequested() const { return endRequested_; }

    // Track loading.
    void BClick();
    bool PlayFile();
    void BibliothequeClick();

    // Transport.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void ScrollBar1Change();
    void ScrollBar1Scroll();
    void Timer2Timer();
    void TrackBar1Change();

    // Loop region. Mouse positions are x in pixels of PB.
    void FormMouseDown(Qt::MouseButton button, int x);
    void FormMouseMove(int x);
    void FormMouseUp();
    void SetLoopStart(QWORD pos);
    void SetLoopEnd(QWORD pos);
    // Runs on the mixer thread.
    static void LoopSyncCallback(HSYNC handle, DWORD channel, DWORD data, void* user);

    // Peak scanner: runs on a scan thread.
    void ScanPeaks2(DWORD channel);

    // Waveform.
    void Timer1Timer();
    void DrawSpectrum();
    void DrawTime_Line(int row, QColor colour, QWORD position);
    void PBPaint(QPainter& painter);

    // Playlist.
    void Button6Click();
    void N3Click();
    void N6Click();
    void N7Click();
    void N9Click();
    void N13Click();
    void Timecount();
    // Files named on the command line: added as "add files" adds them, the first one loaded;
    // names that are no file are reported in one message.
    void openFiles(const QStringList& arguments);

    // Menus.
    void N5Click();
    void N15Click();
    void N16Click();
    void N18Click();
    void N19Click();

    // Hot keys. `id` is 1 to 7, as registered.
    void RegisterPlayerHotKeys();
    void UnregisterPlayerHotKeys();
    void WMHotKey(int id);

    // Controls, named as in the layout.
    QWidget* ClientArea = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Panel3 = nullptr;
    QFrame* Panel4 = nullptr;
    QFrame* Panel5 = nullptr;
    QFrame* Panel6 = nullptr;
    QFrame* Panel7 = nullptr;
    PaintBox* PB = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QSlider* TrackBar1 = nullptr;
    PlaylistBox* Bibliotheque = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanels[3] = {nullptr, nullptr, nullptr};
    QFileDialog* Bdd = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QAction* N17 = nullptr;
    QAction* N18 = nullptr;
    QMenu* N4 = nullptr;
    QAction* N5 = nullptr;
    QAction* N16 = nullptr;
    QMenu* N10 = nullptr;
    QAction* N15 = nullptr;
    QAction* N19 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N6 = nullptr;
    QAction* N8 = nullptr;
    QAction* N7 = nullptr;
    QAction* N9 = nullptr;
    QAction* N12 = nullptr;
    QAction* N13 = nullptr;
    QAction* N14 = nullptr;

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

    // What WaveBitmap shows: a tick that would draw the same picture draws nothing.
    struct Picture {
        std::uint32_t bytesPerPixel = 0;
        std::array<int, 6> markers{};  // column and whole seconds of loop start, loop end, play
        std::vector<std::int16_t> peaks;  // left then right
        bool operator==(const Picture&) const = default;
    };
    // Fills `p` with what the picture would show now; reuses its buffer, so a tick allocates nothing.
    // Returns the play position it saw.
    QWORD takePicture(Picture& p) const;
    std::optional<Picture> shownPicture_;
    Picture tickPicture_;

    std::unique_ptr<GlobalHotKeys> hotKeys_;
    QMetaObject::Connection scrollChange_;
    bool endRequested_ = false;
    bool blackOutPending_ = false;  // the next paint of PB is black (list commands)
    bool closed_ = false;
    bool shownOnce_ = false;
};
