// The editor window's layout and menus, and its transcript files: open, save, save as, save
// under the sound file's name, and the question asked on closing with unsaved text.
#include "editor/editor_window.h"

#include "app/main_window.h"
#include "app/player_state.h"
#include "editor/cp1251_text_edit.h"
#include "editor/transcript_file.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kTextFolder = QStringLiteral("../Text");

QAction* addItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& keys = {}) {
    auto* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!keys.isEmpty()) {
        // The key is shown in the menu; the window's own dispatch acts on it.
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WidgetShortcut);
    }
    return a;
}

void startIn(QFileDialog* dialog) {
    const QString folder = QDir::current().filePath(kTextFolder);
    dialog->setDirectory(QDir(folder).exists() ? QDir(folder).absolutePath() : QDir::currentPath());
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form2");
    setWindowTitle(QStringLiteral("Редактор"));
    buildLayout();
    buildMenus();
    buildShortcuts();
    // A client area of 1025 x 489 below the menu bar; the outer frame's corner at (208, 158).
    resize(1025, 489 + menuBar()->sizeHint().height());
    move(208, 158);
}

void TForm2::buildLayout() {
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, panel);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(8);
    Splitter1->setChildrenCollapsible(false);
    Memo1 = new Cp1251TextEdit(Splitter1);
    Memo1->setObjectName("Memo1");
    QFont mono(QStringLiteral("Liberation Mono"));
    mono.setPixelSize(16);
    Memo1->setFont(mono);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    Memo2 = new Cp1251TextEdit(Splitter1);
    Memo2->setObjectName("Memo2");
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setToolTip(QStringLiteral("Собеседников вносить с новой строки"));
    Splitter1->addWidget(Memo1);
    Splitter1->addWidget(Memo2);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({1025 - 138 - 8, 138});
    layout->addWidget(Splitter1);
    setCentralWidget(panel);
    setTabOrder(Memo1, Memo2);
    Memo1->setFocus();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFixedHeight(19);
    const int widths[2] = {250, 150};
    for (int i = 0; i < 2; ++i) {
        StatusPanels[i] = new QLabel(StatusBar1);
        StatusPanels[i]->setObjectName(QString("StatusBar1Panel%1").arg(i));
        StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The last panel takes the rest of the bar.
        if (i == 0) StatusPanels[i]->setFixedWidth(widths[i]);
        else StatusPanels[i]->setMinimumWidth(widths[i]);
        StatusBar1->addWidget(StatusPanels[i], i);
    }
    setStatusBar(StatusBar1);

    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName("SaveDialog1");
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    startIn(SaveDialog1);
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::AnyFile);  // the chosen name need not exist
    startIn(OpenDialog1);
}

void TForm2::buildMenus() {
    N2 = menuBar()->addMenu(QStringLiteral("Файл"));
    N2->setObjectName("N2");
    N5 = addItem(N2, "N5", QStringLiteral("Открыть"));
    N3 = addItem(N2, "N3", QStringLiteral("Сохранить"), QKeySequence(Qt::CTRL | Qt::Key_S));
    N4 = addItem(N2, "N4", QStringLiteral("Сохранить как"));
    txt1 = addItem(N2, "txt1", QStringLiteral("Сохранить под именем файла звука .txt"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(N5, &QAction::triggered, this, &TForm2::N5Click);
    connect(N3, &QAction::triggered, this, &TForm2::N3Click);
    connect(N4, &QAction::triggered, this, &TForm2::N4Click);
    connect(txt1, &QAction::triggered, this, &TForm2::txt1Click);

    N1 = menuBar()->addMenu(QStringLiteral("Вставить"));
    N1->setObjectName("N1");
    N8 = addItem(N1, "N8", QStringLiteral("Тайминг"), QKeySequence(Qt::CTRL | Qt::Key_T));
    N6 = addItem(N1, "N6", QStringLiteral("Имя файла"), QKeySequence(Qt::CTRL | Qt::Key_F));
    N23 = N1->addMenu(QStringLiteral("Собеседника №"));
    N23->setObjectName("N23");
    connect(N8, &QAction::triggered, this, &TForm2::N8Click);
    connect(N6, &QAction::triggered, this, &TForm2::N6Click);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    N7 = addItem(PopupMenu1, "N7", QStringLiteral("Отмена"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    N7->setEnabled(false);
    PopupMenu1->addSeparator()->setObjectName("N9");
    N10 = addItem(PopupMenu1, "N10", QStringLiteral("Вырезать"), QKeySequence(Qt::CTRL | Qt::Key_X));
    N11 = addItem(PopupMenu1, "N11", QStringLiteral("Копировать"), QKeySequence(Qt::CTRL | Qt::Key_C));
    N12 = addItem(PopupMenu1, "N12", QStringLiteral("Вставить"), QKeySequence(Qt::CTRL | Qt::Key_V));
    PopupMenu1->addSeparator()->setObjectName("N13");
    N14 = addItem(PopupMenu1, "N14", QStringLiteral("Выделить все"), QKeySequence(Qt::CTRL | Qt::Key_A));
    PopupMenu1->addSeparator()->setObjectName("N15");
    N16 = addItem(PopupMenu1, "N16", QStringLiteral("Вставить имя файла"), QKeySequence(Qt::CTRL | Qt::Key_F));
    N17 = addItem(PopupMenu1, "N17", QStringLiteral("Вставить тайминг"), QKeySequence(Qt::CTRL | Qt::Key_T));
    N18 = addItem(PopupMenu1, "N18", QStringLiteral("Вставить сведения о сумме знаков"));
    N19 = addItem(PopupMenu1, "N19", QStringLiteral("Отметить файл, как  \"Обработан\" и удалить из списка"),
                  QKeySequence(Qt::CTRL | Qt::Key_O));
    PopupMenu1->addSeparator()->setObjectName("N20");
    N21 = PopupMenu1->addMenu(QStringLiteral("Вставить собеседника"));
    N21->setObjectName("N21");
    connect(N7, &QAction::triggered, this, &TForm2::N7Click);
    connect(N10, &QAction::triggered, this, &TForm2::N10Click);
    connect(N11, &QAction::triggered, this, &TForm2::N11Click);
    connect(N12, &QAction::triggered, this, &TForm2::N12Click);
    connect(N14, &QAction::triggered, this, &TForm2::N14Click);
    connect(N16, &QAction::triggered, this, &TForm2::N16Click);
    connect(N17, &QAction::triggered, this, &TForm2::N17Click);
    connect(N18, &QAction::triggered, this, &TForm2::N18Click);
    connect(N19, &QAction::triggered, this, &TForm2::N19Click);

    static const char* const mainNames[9] = {"N111", "N24", "N32", "N42", "N52", "N62", "N72", "N82", "N92"};
    static const char* const popupNames[9] = {"N110", "N22", "N31", "N41", "N51", "N61", "N71", "N81", "N91"};
    for (int k = 1; k <= 9; ++k) {
        const QKeySequence keys(Qt::CTRL | Qt::Key(Qt::Key_0 + k));
        MainSpeakers[k - 1] = addItem(N23, mainNames[k - 1], QString::number(k), keys);
        PopupSpeakers[k - 1] = addItem(N21, popupNames[k - 1], QString::number(k), keys);
    }
    using Handler = void (TForm2::*)();
    static const Handler speakerHandlers[9] = {&TForm2::N110Click, &TForm2::N22Click, &TForm2::N31Click,
                                               &TForm2::N41Click,  &TForm2::N51Click, &TForm2::N61Click,
                                               &TForm2::N71Click,  &TForm2::N81Click, &TForm2::N91Click};
    for (int k = 0; k < 9; ++k) {
        connect(MainSpeakers[k], &QAction::triggered, this, speakerHandlers[k]);
        connect(PopupSpeakers[k], &QAction::triggered, this, speakerHandlers[k]);
    }

    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1Popup();
        PopupMenu1->popup(Memo1->viewport()->mapToGlobal(at));
    });
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TForm2::Memo1Change);
    recoveryTimer_ = new QTimer(this);
    recoveryTimer_->setSingleShot(true);
    recoveryTimer_->setInterval(2000);
    connect(recoveryTimer_, &QTimer::timeout, this, &TForm2::keepRecoveryCopy);
    // Started by a change only: nothing wakes while the text stays as it is.
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        if (!recoveryTimer_->isActive()) recoveryTimer_->start();
    });
}

bool TForm2::pathTestPasses() const { return windowTitle().startsWith(QLatin1Char('/')); }

void TForm2::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TForm2::FormShow() {
    if (!pathTestPasses()) N3->setEnabled(false);
}

bool TForm2::saveTo(const QString& path) {
    const QString error = transcript::write(path, Memo1->text());
    if (error.isEmpty()) return true;
    QMessageBox::critical(this, QCoreApplication::applicationName(), error);
    writeFailed_ = true;
    return false;
}

bool TForm2::saveThroughDialog() {
    startIn(SaveDialog1);
    SaveDialog1->selectFile(saveName_);
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) return false;
    const QString path = SaveDialog1->selectedFiles().first();
    saveName_ = path;
    if (!saveTo(path)) return false;
    setWindowTitle(path);
    markSaved();
    return true;
}

void TForm2::N3Click() {
    writeFailed_ = false;
    if (!N3->isEnabled()) return;
    // A direct write that fails says nothing: the dialog offers another place.
    if (pathTestPasses() && transcript::write(windowTitle(), Memo1->text()).isEmpty()) {
        markSaved();
        return;
    }
    saveThroughDialog();
}

void TForm2::N4Click() {
    writeFailed_ = false;
    if (saveThroughDialog()) N3->setEnabled(true);
}

void TForm2::txt1Click() {
    saveName_ = player::CurrentBaseName + QStringLiteral(".txt");
    N4Click();
}

void TForm2::N5Click() {
    startIn(OpenDialog1);
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) return;
    const QString path = OpenDialog1->selectedFiles().first();
    const transcript::ReadResult r = transcript::read(path);
    if (!r.ok) {
        QMessageBox::critical(this, QCoreApplication::applicationName(), r.error);
        return;
    }
    // Text equal to the box's changes nothing and signals no change.
    if (r.text != Memo1->text()) Memo1->replaceAll(r.text);
    setWindowTitle(path);
    N3->setEnabled(true);
}

bool TForm2::askSave() {
    return QMessageBox::question(Form1, QStringLiteral("Предупреждение"), QStringLiteral("Сохранить файл?"),
                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::No;
}

bool TForm2::FormCloseQuery() {
    if (!pathTestPasses() && EditorModified) {
        if (!askSave()) {
            markSaved();
            return true;
        }
        N4->trigger();
        if (writeFailed_) return false;  // the error box showed; the editor stays open
    }
    if (pathTestPasses() && EditorModified) {
        if (!askSave()) {
            markSaved();
        } else {
            N3->trigger();
            if (writeFailed_) return false;
        }
    }
    return true;
}

void TForm2::closeEvent(QCloseEvent* event) {
    // At the end of the program the main window's question has covered unsaved text.
    if (Form1 && Form1->endRequested()) {
        event->accept();
        return;
    }
    if (FormCloseQuery()) event->accept();
    else event->ignore();
}
