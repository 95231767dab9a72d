// The main window's controls and menus, at the pixel places of the layout.
#include "app/main_window.h"

#include "playlist/playlist_box.h"
#include "waveform/paint_box.h"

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

QFrame* makePanel(QWidget* parent, const char* name, QRect geometry, QFrame::Shadow shadow) {
    auto* p = new QFrame(parent);
    p->setObjectName(name);
    p->setGeometry(geometry);
    p->setFrameStyle(shadow == QFrame::Plain ? QFrame::NoFrame : (QFrame::Panel | shadow));
    p->setLineWidth(1);
    p->setAutoFillBackground(true);
    return p;
}

QLabel* makeLabel(QWidget* parent, const char* name, QPoint at, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(at);
    l->adjustSize();
    return l;
}

QPushButton* makeButton(QWidget* parent, const char* name, QRect geometry, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setAutoDefault(false);
    return b;
}

QAction* makeAction(QMenu* menu, const char* name, const QString& text) {
    auto* a = menu->addAction(text);
    a->setObjectName(name);
    return a;
}

QAction* makeSeparator(QMenu* menu, const char* name) {
    auto* a = menu->addSeparator();
    a->setObjectName(name);
    return a;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form1");
    setWindowTitle("Velarnote v 1.0");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The window holds the focus only when the program gives it (at start-up, so that Escape
    // reaches it): a click on the waveform, a panel or a lamp must not take it from a control.
    setFocusPolicy(Qt::NoFocus);
    buildLayout();
    buildMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);  // a fixed border: not resizable
    move(65, 140);
}

void TForm1::buildLayout() {
    constexpr int kClientWidth = 1055, kClientHeight = 191, kStatusHeight = 19;
    ClientArea = new QWidget(this);
    ClientArea->setObjectName("ClientArea");
    ClientArea->setFixedSize(kClientWidth, kClientHeight - kStatusHeight);
    setCentralWidget(ClientArea);

    Panel2 = makePanel(ClientArea, "Panel2", QRect(0, 0, kClientWidth, kClientHeight - kStatusHeight), QFrame::Sunken);
    Panel3 = makePanel(Panel2, "Panel3", QRect(8, 120, 121, 9), QFrame::Plain);
    Panel4 = makePanel(Panel2, "Panel4", QRect(136, 120, 65, 9), QFrame::Plain);
    Panel5 = makePanel(Panel2, "Panel5", QRect(208, 120, 65, 9), QFrame::Plain);
    Panel6 = makePanel(Panel2, "Panel6", QRect(296, 120, 65, 9), QFrame::Plain);
    Panel7 = makePanel(Panel2, "Panel7", QRect(368, 120, 65, 9), QFrame::Plain);
    unlight({Panel3, Panel4, Panel5, Panel6, Panel7});
    Label5 = makeLabel(Panel2, "Label5", QPoint(458, 117), QStringLiteral("Громкость"));
    // These two pairs sit below Panel2's visible area; the status bar shows the same.
    Label7 = makeLabel(Panel2, "Label7", QPoint(15, 172), QStringLiteral("Продолжительность выбранной записи: "));
    Label2 = makeLabel(Panel2, "Label2", QPoint(224, 172), QStringLiteral("0"));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label6 = makeLabel(Panel2, "Label6", QPoint(352, 172), QStringLiteral("Общая продолжительность:"));
    Label8 = makeLabel(Panel2, "Label8", QPoint(497, 172), QStringLiteral("0"));

    Panel1 = makePanel(ClientArea, "Panel1", QRect(2, 3, 616, 86), QFrame::Sunken);
    QPalette black = Panel1->palette();
    black.setColor(QPalette::Window, Qt::black);
    Panel1->setPalette(black);
    PB = new PaintBox(Panel1);
    PB->setObjectName("PB");
    PB->setGeometry(2, 2, 612, 82);
    PB->setPalette(black);
    PB->setMouseTracking(true);  // a drag follows moves; moves without a drag do nothing
    PB->onPaint = [this](QPainter& p) { PBPaint(p); };
    PB->onMouseDown = [this](Qt::MouseButton b, int x) { FormMouseDown(b, x); };
    PB->onMouseMove = [this](int x) { FormMouseMove(x); };
    PB->onMouseUp = [this] { FormMouseUp(); };

    ScrollBar1 = new QScrollBar(Qt::Horizontal, ClientArea);
    ScrollBar1->setObjectName("ScrollBar1");
    ScrollBar1->setGeometry(4, 92, 613, 17);
    ScrollBar1->setRange(0, 100);
    ScrollBar1->setSingleStep(1);
    ScrollBar1->setPageStep(1);
    ScrollBar1->setFocusPolicy(Qt::StrongFocus);  // a control: a click gives it the focus
    ScrollBar1->installEventFilter(this);
    attachScrollChange();
    connect(ScrollBar1, &QScrollBar::actionTriggered, this, [this](int) { ScrollBar1Scroll(); });
    connect(ScrollBar1, &QScrollBar::sliderReleased, this, [this] { ScrollBar1Scroll(); });

    Button1 = makeButton(ClientArea, "Button1", QRect(8, 136, 121, 25), QStringLiteral("Воспроизведение F2"));
    Button3 = makeButton(ClientArea, "Button3", QRect(136, 136, 65, 25), QStringLiteral("Пауза F3"));
    Button2 = makeButton(ClientArea, "Button2", QRect(208, 136, 65, 25), QStringLiteral("Стоп F4"));
    Button5 = makeButton(ClientArea, "Button5", QRect(296, 136, 65, 25), QStringLiteral("Назад F6"));
    Button4 = makeButton(ClientArea, "Button4", QRect(368, 136, 65, 25), QStringLiteral("Вперед F7"));
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    Button6 = makeButton(ClientArea, "Button6", QRect(584, 48, 75, 25), QStringLiteral("Файлы"));
    Button6->hide();
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);

    TrackBar1 = new QSlider(Qt::Horizontal, ClientArea);
    TrackBar1->setObjectName("TrackBar1");
    TrackBar1->setGeometry(450, 134, 159, 35);
    TrackBar1->setRange(0, 10);
    TrackBar1->setValue(10);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(1);
    TrackBar1->setPageStep(1);
    TrackBar1->installEventFilter(this);
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm1::TrackBar1Change);

    Bibliotheque = new PlaylistBox(ClientArea);
    Bibliotheque->setObjectName("Bibliotheque");
    Bibliotheque->setGeometry(621, 4, 429, 165);
    Bibliotheque->setStyleSheet("QListView::item { height: 13px; }");
    Bibliotheque->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Bibliotheque, &PlaylistBox::userClicked, this, &TForm1::BibliothequeClick);

    Label1 = makeLabel(ClientArea, "Label1", QPoint(624, 120), QStringLiteral("0"));
    Label1->hide();
    Label3 = makeLabel(ClientArea, "Label3", QPoint(560, 248), QString());
    Label3->hide();
    Label4 = makeLabel(ClientArea, "Label4", QPoint(471, 246), QStringLiteral("00:00:00"));
    QFont bold = Label4->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    Label4->setFont(bold);
    Label4->hide();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(kStatusHeight);
    const int widths[3] = {50, 300, 50};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(StatusBar1);
        StatusPanels[i]->setObjectName(QString("StatusBar1Panel%1").arg(i));
        StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The panels keep their widths (long texts are cut); the last one takes the rest of
        // the bar, as the last panel of a status bar does.
        if (i < 2) StatusPanels[i]->setFixedWidth(widths[i]);
        else StatusPanels[i]->setMinimumWidth(widths[i]);
        StatusBar1->addWidget(StatusPanels[i], i < 2 ? 0 : 1);
    }
    setStatusBar(StatusBar1);

    Bdd = new QFileDialog(this, QStringLiteral("Выбор файлов для загрузки"), QStringLiteral("Sound"));
    Bdd->setObjectName("Bdd");
    Bdd->setOption(QFileDialog::DontUseNativeDialog);
    Bdd->setFileMode(QFileDialog::ExistingFiles);
    Bdd->setAcceptMode(QFileDialog::AcceptOpen);
    // Shown by name only; "All files" matches names without a dot too.
    Bdd->setOption(QFileDialog::HideNameFilterDetails);
    Bdd->setNameFilters({QStringLiteral("Playable files (*.mp3 *.mp2 *.mp1 *.ogg *.wav *.aif *.mo3 *.it *.xm *.s3m *.mtm *.mod *.umx)"),
                         QStringLiteral("All files (*.*) (*)")});

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    Timer2->start();
}

void TForm1::buildMenus() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    N1 = MainMenu1->addMenu(QStringLiteral("Файл"));
    N1->setObjectName("N1");
    N2 = makeAction(N1, "N2", QStringLiteral("Создать новый список"));
    N3 = makeAction(N1, "N3", QStringLiteral("Добавить файлы к списку"));
    N17 = makeSeparator(N1, "N17");
    N18 = makeAction(N1, "N18", QStringLiteral("Выход"));
    N4 = MainMenu1->addMenu(QStringLiteral("Инструменты"));
    N4->setObjectName("N4");
    N5 = makeAction(N4, "N5", QStringLiteral("Открыть редактор"));
    N16 = makeAction(N4, "N16", QStringLiteral("Глобальные горячие клавиши"));
    N16->setCheckable(true);
    N16->setChecked(true);
    N10 = MainMenu1->addMenu(QStringLiteral("Справка"));
    N10->setObjectName("N10");
    N15 = makeAction(N10, "N15", QStringLiteral("Органы управления"));
    N19 = makeAction(N10, "N19", QStringLiteral("О программе"));
    connect(N2, &QAction::triggered, this, &TForm1::Button6Click);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
    connect(N18, &QAction::triggered, this, &TForm1::N18Click);
    connect(N5, &QAction::triggered, this, &TForm1::N5Click);
    // The handler alone sets the check mark: undo the toggle the action makes by itself.
    connect(N16, &QAction::triggered, this, [this](bool checked) {
        N16->setChecked(!checked);
        N16Click();
    });
    connect(N15, &QAction::triggered, this, &TForm1::N15Click);
    connect(N19, &QAction::triggered, this, &TForm1::N19Click);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    N6 = makeAction(PopupMenu1, "N6", QStringLiteral("Добавить файлы к списку"));
    N8 = makeSeparator(PopupMenu1, "N8");
    N7 = makeAction(PopupMenu1, "N7", QStringLiteral("Удалить файл из списка"));
    N9 = makeAction(PopupMenu1, "N9", QStringLiteral("Очистить список"));
    N12 = makeSeparator(PopupMenu1, "N12");
    N13 = makeAction(PopupMenu1, "N13", QStringLiteral("Отметить файл, как  \"Обработан\" и удалить из списка"));
    N14 = makeAction(PopupMenu1, "N14", QStringLiteral("Органы управления"));
    connect(N6, &QAction::triggered, this, &TForm1::N6Click);
    connect(N7, &QAction::triggered, this, &TForm1::N7Click);
    connect(N9, &QAction::triggered, this, &TForm1::N9Click);
    connect(N13, &QAction::triggered, this, &TForm1::N13Click);
    connect(Bibliotheque, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(Bibliotheque->viewport()->mapToGlobal(at)); });
}

void TForm1::setLamp(QFrame* lamp, bool lit) {
    QPalette p = lamp->palette();
    p.setColor(QPalette::Window, lit ? QColor(255, 255, 0) : palette().color(QPalette::Button));
    lamp->setPalette(p);
}

void TForm1::unlight(std::initializer_list<QFrame*> lamps) {
    for (QFrame* lamp : lamps) setLamp(lamp, false);
}

void TForm1::setStatusText(int panel, const QString& text) { StatusPanels[panel]->setText(text); }

QString TForm1::statusText(int panel) const { return StatusPanels[panel]->text(); }

void TForm1::attachScrollChange() {
    if (!scrollChange_) scrollChange_ = connect(ScrollBar1, &QScrollBar::valueChanged, this, &TForm1::ScrollBar1Change);
}

void TForm1::detachScrollChange() {
    disconnect(scrollChange_);
    scrollChange_ = {};
}
