// The main window's controls and menus, at the pixel places of the layout.
#include "app/main_window.h"

#include "playlist/playable_files.h"
#include "playlist/playlist_box.h"
#include "waveform/waveform_view.h"

#include <QAction>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>

namespace {

// Creates a panel at a fixed rectangle. A Plain shadow gives no frame at all, which the lamps use,
// and any other shadow draws a one-pixel Panel border with that shadow. Auto-fill makes the
// palette's Window colour paint the whole rectangle, which setLamp and the black waveform frame
// rely on.
QFrame* makePanel(QWidget* parent, const char* name, QRect geometry, QFrame::Shadow shadow) {
    auto* p = new QFrame(parent);
    p->setObjectName(name);
    p->setGeometry(geometry);
    p->setFrameStyle(shadow == QFrame::Plain ? QFrame::NoFrame : (QFrame::Panel | shadow));
    p->setLineWidth(1);
    p->setAutoFillBackground(true);
    return p;
}

// Places a label at a point and sizes it once, by adjustSize, to its initial text.
QLabel* makeLabel(QWidget* parent, const char* name, QPoint at, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(at);
    l->adjustSize();
    return l;
}

// Creates a push button at a fixed rectangle, with auto-default turned off so it never becomes a
// default button.
QPushButton* makeButton(QWidget* parent, const char* name, QRect geometry, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setAutoDefault(false);
    return b;
}

// Adds the action to the menu and gives it an object name, so it can be found by name like the
// widgets.
QAction* makeAction(QMenu* menu, const char* name, const QString& text) {
    auto* a = menu->addAction(text);
    a->setObjectName(name);
    return a;
}

// Adds a separator to the menu and gives it an object name, so it can be found by name like the
// actions.
QAction* makeSeparator(QMenu* menu, const char* name) {
    auto* a = menu->addSeparator();
    a->setObjectName(name);
    return a;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("mainWindow");
    setWindowTitle("Velarnote v 1.0");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The window holds the focus only when the program gives it (at start-up, so that Escape
    // reaches it): a click on the waveform, a panel or a lamp must not take it from a control.
    setFocusPolicy(Qt::NoFocus);
    // The layout must come before the menus: buildMenus connects to the playlist widget that
    // buildLayout creates.
    buildLayout();
    buildMenus();
    // The main window's own layout fixes the window to its size hint: the fixed central area plus
    // the menu bar and the status bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);  // a fixed border: not resizable
    setAcceptDrops(true);  // files and folders from a file manager join the list
    move(65, 140);
}

void MainWindow::buildLayout() {
    // The client height includes the status bar, so the central widget is 1055 by 191 − 19 = 172
    // pixels.
    constexpr int kClientWidth = 1055, kClientHeight = 191, kStatusHeight = 19;
    clientArea = new QWidget(this);
    clientArea->setObjectName("clientArea");
    clientArea->setFixedSize(kClientWidth, kClientHeight - kStatusHeight);
    setCentralWidget(clientArea);

    // The control panel fills the whole central area. Widgets created later in clientArea are
    // drawn above it, because later siblings stack on top.
    controlPanel = makePanel(clientArea, "controlPanel", QRect(0, 0, kClientWidth, kClientHeight - kStatusHeight), QFrame::Sunken);
    // Each lamp is a 9-pixel strip at y 120, with the same x and width as its button at y 136. For
    // example, the play lamp and the play button both span x 8 to 128.
    playLamp = makePanel(controlPanel, "playLamp", QRect(8, 120, 121, 9), QFrame::Plain);
    pauseLamp = makePanel(controlPanel, "pauseLamp", QRect(136, 120, 65, 9), QFrame::Plain);
    stopLamp = makePanel(controlPanel, "stopLamp", QRect(208, 120, 65, 9), QFrame::Plain);
    backLamp = makePanel(controlPanel, "backLamp", QRect(296, 120, 65, 9), QFrame::Plain);
    forwardLamp = makePanel(controlPanel, "forwardLamp", QRect(368, 120, 65, 9), QFrame::Plain);
    // Lamps start unlit; setLamp gives them the window's Button colour.
    unlight({playLamp, pauseLamp, stopLamp, backLamp, forwardLamp});
    volumeCaption = makeLabel(controlPanel, "volumeCaption", QPoint(458, 117), QStringLiteral("Громкость"));
    // These two pairs sit below controlPanel's visible area; the status bar shows the same.
    trackDurationCaption = makeLabel(controlPanel, "trackDurationCaption", QPoint(15, 172), QStringLiteral("Продолжительность выбранной записи: "));
    // With controlPanel 172 pixels high, y 172 is the first row past its bottom edge.
    trackDurationLabel = makeLabel(controlPanel, "trackDurationLabel", QPoint(224, 172), QStringLiteral("0"));
    trackDurationLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totalDurationCaption = makeLabel(controlPanel, "totalDurationCaption", QPoint(352, 172), QStringLiteral("Общая продолжительность:"));
    totalDurationLabel = makeLabel(controlPanel, "totalDurationLabel", QPoint(497, 172), QStringLiteral("0"));

    // The frame is 616 by 86, and the view inside it is inset by 2 pixels on each side: 616 − 4 =
    // 612 and 86 − 4 = 82.
    waveformFrame = makePanel(clientArea, "waveformFrame", QRect(2, 3, 616, 86), QFrame::Sunken);
    QPalette black = waveformFrame->palette();
    black.setColor(QPalette::Window, Qt::black);
    waveformFrame->setPalette(black);
    waveformView = new WaveformView(waveformFrame);
    waveformView->setObjectName("waveformView");
    waveformView->setGeometry(2, 2, 612, 82);
    waveformView->setPalette(black);
    waveformView->setMouseTracking(true);  // a drag follows moves; moves without a drag do nothing
    // Painting and mouse handling live in MainWindow, and the view calls back through these
    // members.
    waveformView->onPaint = [this](QPainter& p) { paintWaveform(p); };
    waveformView->onMouseDown = [this](Qt::MouseButton b, int x) { onWaveformMouseDown(b, x); };
    waveformView->onMouseMove = [this](int x) { onWaveformMouseMove(x); };
    waveformView->onMouseUp = [this] { onWaveformMouseUp(); };

    seekBar = new QScrollBar(Qt::Horizontal, clientArea);
    seekBar->setObjectName("seekBar");
    seekBar->setGeometry(4, 92, 613, 17);
    // Page step equals single step, so a click on the track moves the bar by 1 like an arrow does.
    seekBar->setRange(0, 100);
    seekBar->setSingleStep(1);
    seekBar->setPageStep(1);
    seekBar->setFocusPolicy(Qt::StrongFocus);  // a control: a click gives it the focus
    // MainWindow's eventFilter sees this bar's events before the bar does; the volume slider is
    // filtered the same way.
    seekBar->installEventFilter(this);
    attachScrollChange();
    // actionTriggered comes only from user actions, including each move while dragging, never from
    // setValue. Together with sliderReleased, onSeekBarScrolled can run during a drag and once
    // more at its end.
    connect(seekBar, &QScrollBar::actionTriggered, this, [this](int) { onSeekBarScrolled(); });
    connect(seekBar, &QScrollBar::sliderReleased, this, [this] { onSeekBarScrolled(); });

    playButton = makeButton(clientArea, "playButton", QRect(8, 136, 121, 25), QStringLiteral("Воспроизведение F2"));
    pauseButton = makeButton(clientArea, "pauseButton", QRect(136, 136, 65, 25), QStringLiteral("Пауза F3"));
    stopButton = makeButton(clientArea, "stopButton", QRect(208, 136, 65, 25), QStringLiteral("Стоп F4"));
    backButton = makeButton(clientArea, "backButton", QRect(296, 136, 65, 25), QStringLiteral("Назад F6"));
    forwardButton = makeButton(clientArea, "forwardButton", QRect(368, 136, 65, 25), QStringLiteral("Вперед F7"));
    connect(playButton, &QPushButton::clicked, this, &MainWindow::play);
    connect(stopButton, &QPushButton::clicked, this, &MainWindow::stop);
    connect(pauseButton, &QPushButton::clicked, this, &MainWindow::togglePause);
    connect(forwardButton, &QPushButton::clicked, this, &MainWindow::skipForward);
    connect(backButton, &QPushButton::clicked, this, &MainWindow::skipBack);
    // This button stays hidden, but its click is still wired to newList.
    newListButton = makeButton(clientArea, "newListButton", QRect(584, 48, 75, 25), QStringLiteral("Файлы"));
    newListButton->hide();
    connect(newListButton, &QPushButton::clicked, this, &MainWindow::newList);

    volumeSlider = new QSlider(Qt::Horizontal, clientArea);
    volumeSlider->setObjectName("volumeSlider");
    volumeSlider->setGeometry(450, 134, 159, 35);
    // Eleven volume steps, 0 to 10, starting at the top. valueChanged also fires when code sets
    // the value.
    volumeSlider->setRange(0, 10);
    volumeSlider->setValue(10);
    volumeSlider->setTickPosition(QSlider::TicksBelow);
    volumeSlider->setTickInterval(1);
    volumeSlider->setPageStep(1);
    volumeSlider->installEventFilter(this);
    connect(volumeSlider, &QSlider::valueChanged, this, &MainWindow::onVolumeChanged);

    playlist = new PlaylistBox(clientArea);
    playlist->setObjectName("playlist");
    playlist->setGeometry(621, 4, 429, 165);
    playlist->setStyleSheet("QListView::item { height: 13px; }");
    // The context-menu request is connected to playlistMenu in buildMenus.
    playlist->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(playlist, &PlaylistBox::userClicked, this, &MainWindow::onPlaylistClicked);
    // Every change of the list, and of the entry loaded, is kept for the next session.
    keepTimer_ = new QTimer(this);
    keepTimer_->setObjectName("keepTimer");
    keepTimer_->setSingleShot(true);
    // The timer is single-shot with zero delay, and start() restarts it if it is already pending.
    // So a burst of changes in one pass of the event loop, such as many rows inserted one by one,
    // ends in a single keepList call.
    keepTimer_->setInterval(0);
    connect(keepTimer_, &QTimer::timeout, this, &MainWindow::keepList);
    // Row insertions, removals and resets of the list's model all go to onListChanged.
    connect(playlist->model(), &QAbstractItemModel::rowsInserted, this, &MainWindow::onListChanged);
    connect(playlist->model(), &QAbstractItemModel::rowsRemoved, this, &MainWindow::onListChanged);
    connect(playlist->model(), &QAbstractItemModel::modelReset, this, &MainWindow::onListChanged);
    connect(playlist, &QListWidget::currentRowChanged, this, [this] {
        // A change of the current row starts the keep timer only once listTouched_ is set.
        if (listTouched_) keepTimer_->start();
    });

    positionBytesLabel = makeLabel(clientArea, "positionBytesLabel", QPoint(624, 120), QStringLiteral("0"));
    positionBytesLabel->hide();
    markerTimeLabel = makeLabel(clientArea, "markerTimeLabel", QPoint(560, 248), QString());
    markerTimeLabel->hide();
    timingLabel = makeLabel(clientArea, "timingLabel", QPoint(471, 246), QStringLiteral("00:00:00"));
    // The timing label gets a bold 13-pixel font.
    QFont bold = timingLabel->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    timingLabel->setFont(bold);
    timingLabel->hide();

    mainStatusBar = new QStatusBar(this);
    mainStatusBar->setObjectName("mainStatusBar");
    mainStatusBar->setSizeGripEnabled(false);
    mainStatusBar->setFixedHeight(kStatusHeight);
    const int widths[3] = {50, 300, 50};
    for (int i = 0; i < 3; ++i) {
        statusPanels[i] = new QLabel(mainStatusBar);
        statusPanels[i]->setObjectName(QString("statusPanel%1").arg(i));
        statusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The panels keep their widths (long texts are cut); the last one takes the rest of
        // the bar, as the last panel of a status bar does.
        if (i < 2) statusPanels[i]->setFixedWidth(widths[i]);
        else statusPanels[i]->setMinimumWidth(widths[i]);
        // The stretch factor is 0 for the first two panels and 1 for the last, so with 50 + 300
        // pixels fixed, the third panel takes whatever width the bar has left.
        mainStatusBar->addWidget(statusPanels[i], i < 2 ? 0 : 1);
    }
    setStatusBar(mainStatusBar);

    // The third argument is the starting folder, the relative name Sound.
    openFilesDialog = new QFileDialog(this, QStringLiteral("Выбор файлов для загрузки"), QStringLiteral("Sound"));
    openFilesDialog->setObjectName("openFilesDialog");
    // Qt's own dialog is used, so the options and filters below behave the same on each platform.
    openFilesDialog->setOption(QFileDialog::DontUseNativeDialog);
    openFilesDialog->setFileMode(QFileDialog::ExistingFiles);
    openFilesDialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Shown by name only; "All files" matches names without a dot too.
    openFilesDialog->setOption(QFileDialog::HideNameFilterDetails);
    // If playablePatterns held "*.a" and "*.b", the first filter would read "Playable files (*.a
    // *.b)". In the second filter, Qt takes only the last parenthesised group, "*", as the
    // pattern.
    openFilesDialog->setNameFilters({QStringLiteral("Playable files (%1)").arg(playablePatterns.join(QLatin1Char(' '))),
                                     QStringLiteral("All files (*.*) (*)")});

    // No interval is set here: startUp sets 20 ms and starts this timer.
    waveformTimer = new QTimer(this);
    waveformTimer->setObjectName("waveformTimer");
    connect(waveformTimer, &QTimer::timeout, this, &MainWindow::onWaveformTick);
    secondTimer = new QTimer(this);
    secondTimer->setObjectName("secondTimer");
    secondTimer->setInterval(1000);
    connect(secondTimer, &QTimer::timeout, this, &MainWindow::onSecondTick);
    // Unlike waveformTimer, the one-second timer runs from construction on.
    secondTimer->start();
}

void MainWindow::buildMenus() {
    // menuBar() creates the window's menu bar on its first call and returns that same bar
    // afterwards.
    mainMenu = menuBar();
    mainMenu->setObjectName("mainMenu");
    fileMenu = mainMenu->addMenu(QStringLiteral("Файл"));
    fileMenu->setObjectName("fileMenu");
    newListAction = makeAction(fileMenu, "newListAction", QStringLiteral("Создать новый список"));
    addFilesAction = makeAction(fileMenu, "addFilesAction", QStringLiteral("Добавить файлы к списку"));
    reopenListAction = makeAction(fileMenu, "reopenListAction", QStringLiteral("Открыть прошлый список"));
    reopenListAction->setEnabled(false);  // until start-up finds a kept list
    exitSeparator = makeSeparator(fileMenu, "exitSeparator");
    exitAction = makeAction(fileMenu, "exitAction", QStringLiteral("Выход"));
    toolsMenu = mainMenu->addMenu(QStringLiteral("Инструменты"));
    toolsMenu->setObjectName("toolsMenu");
    openEditorAction = makeAction(toolsMenu, "openEditorAction", QStringLiteral("Открыть редактор"));
    globalHotKeysAction = makeAction(toolsMenu, "globalHotKeysAction", QStringLiteral("Глобальные горячие клавиши"));
    globalHotKeysAction->setCheckable(true);
    // The hot-keys item starts checked.
    globalHotKeysAction->setChecked(true);
    helpMenu = mainMenu->addMenu(QStringLiteral("Справка"));
    helpMenu->setObjectName("helpMenu");
    controlsHelpAction = makeAction(helpMenu, "controlsHelpAction", QStringLiteral("Органы управления"));
    aboutAction = makeAction(helpMenu, "aboutAction", QStringLiteral("О программе"));
    connect(newListAction, &QAction::triggered, this, &MainWindow::newList);
    connect(addFilesAction, &QAction::triggered, this, &MainWindow::addFilesToList);
    connect(reopenListAction, &QAction::triggered, this, &MainWindow::reopenKeptList);
    connect(exitAction, &QAction::triggered, this, &MainWindow::exitProgram);
    connect(openEditorAction, &QAction::triggered, this, &MainWindow::openEditor);
    // The handler alone sets the check mark: undo the toggle the action makes by itself.
    connect(globalHotKeysAction, &QAction::triggered, this, [this](bool checked) {
        // For example, clicking the checked item makes the action uncheck itself and pass false;
        // this line sets it back to checked. Only toggleGlobalHotKeys then changes the mark.
        globalHotKeysAction->setChecked(!checked);
        toggleGlobalHotKeys();
    });
    connect(controlsHelpAction, &QAction::triggered, this, &MainWindow::showControlsHelp);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);

    // The playlist's pop-up menu is owned by the window and shown on demand, not attached to the
    // menu bar.
    playlistMenu = new QMenu(this);
    playlistMenu->setObjectName("playlistMenu");
    popupAddFilesAction = makeAction(playlistMenu, "popupAddFilesAction", QStringLiteral("Добавить файлы к списку"));
    popupSeparator1 = makeSeparator(playlistMenu, "popupSeparator1");
    removeEntryAction = makeAction(playlistMenu, "removeEntryAction", QStringLiteral("Удалить файл из списка"));
    clearListAction = makeAction(playlistMenu, "clearListAction", QStringLiteral("Очистить список"));
    popupSeparator2 = makeSeparator(playlistMenu, "popupSeparator2");
    markProcessedAction = makeAction(playlistMenu, "markProcessedAction", QStringLiteral("Отметить файл, как  \"Обработан\" и удалить из списка"));
    popupControlsHelpAction = makeAction(playlistMenu, "popupControlsHelpAction", QStringLiteral("Органы управления"));
    connect(popupAddFilesAction, &QAction::triggered, this, &MainWindow::onPopupAddFilesTriggered);
    connect(removeEntryAction, &QAction::triggered, this, &MainWindow::removeSelectedEntry);
    connect(clearListAction, &QAction::triggered, this, &MainWindow::clearList);
    connect(markProcessedAction, &QAction::triggered, this, &MainWindow::markProcessedAndLoadNext);
    connect(playlist, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { playlistMenu->popup(playlist->viewport()->mapToGlobal(at)); });
}

// A lit lamp is pure yellow, and an unlit one takes the main window's Button colour. The colour
// shows only because makePanel turned on auto-fill.
void MainWindow::setLamp(QFrame* lamp, bool lit) {
    QPalette p = lamp->palette();
    p.setColor(QPalette::Window, lit ? QColor(255, 255, 0) : palette().color(QPalette::Button));
    lamp->setPalette(p);
}

// Turns each lamp in the list off through setLamp.
void MainWindow::unlight(std::initializer_list<QFrame*> lamps) {
    for (QFrame* lamp : lamps) setLamp(lamp, false);
}

// The panel index must be 0, 1 or 2, the three labels built in buildLayout; it is not checked.
void MainWindow::setStatusText(int panel, const QString& text) { statusPanels[panel]->setText(text); }

QString MainWindow::statusText(int panel) const { return statusPanels[panel]->text(); }

// A connection handle is true while it is valid. Connecting only when none is held means repeated
// calls never make onSeekBarChanged run twice per change.
void MainWindow::attachScrollChange() {
    if (!scrollChange_) scrollChange_ = connect(seekBar, &QScrollBar::valueChanged, this, &MainWindow::onSeekBarChanged);
}

// Resetting the handle lets the next attach connect again; disconnecting a handle that is already
// empty returns false and changes nothing.
void MainWindow::detachScrollChange() {
    disconnect(scrollChange_);
    scrollChange_ = {};
}
