/*
 * Helpers shared by the GUI tests: fixture paths, per-process scratch folders, file reads and
 * writes checked by the test macros, and two answerers that poll QApplication::activeModalWidget
 * every 10 ms to click through a QMessageBox or fill in a QFileDialog. An answerer must exist
 * before the action that opens the modal window is triggered, because its timer ticks inside that
 * window's own event loop. startProgram resets the player globals and builds the windows, and
 * endProgram tears them down and waits for peak scans. The rest adds playlist entries through the
 * real open dialog, writes PCM WAV files and switches the engine to offline rendering.
 */
#include "gui_test_util.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/player_state.h"
#include "engine_offline.h"
#include "playlist/playlist_box.h"
#include "waveform/peak_scanner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QStandardPaths>
#include <QTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QFile>

#include <unistd.h>

// The folder is read once per process, on the first call, so setting VELARNOTE_TEST_FIXTURES after
// that changes nothing.
QString fixture(const QString& name) {
    // A child run as another user reads copies from a folder that user can reach.
    static const QString dir = qEnvironmentVariableIsSet("VELARNOTE_TEST_FIXTURES")
                                   ? qEnvironmentVariable("VELARNOTE_TEST_FIXTURES")
                                   : QStringLiteral(FIXTURE_DIR);
    return dir + QStringLiteral("/") + name;
}

QString freshDir(const QString& name) {
    // The pid keeps test binaries run side by side apart, e.g. pid 1234 and "kill" give
    // <temp>/velarnote-gui-1234/kill, and removing it first drops files left by an earlier test
    // that used the same name.
    const QString dir = QDir::tempPath() + QStringLiteral("/velarnote-gui-%1/%2").arg(::getpid()).arg(name);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A QVERIFY or QCOMPARE failure here returns only from this helper: the test is marked failed,
    // but the caller goes on running.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

struct BoxAnswerer::Impl {
    QTimer timer;
    QList<QMessageBox::StandardButton> answers;
};

BoxAnswerer::BoxAnswerer(QList<QMessageBox::StandardButton> answers) : impl_(new Impl) {
    impl_->answers = std::move(answers);
    impl_->timer.setInterval(10);
    QObject::connect(&impl_->timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A clicked box can stay visible until its loop returns, and the property keeps the next
        // tick from answering and recording it a second time.
        if (!box || !box->isVisible() || box->property("answered").toBool()) return;
        box->setProperty("answered", true);
        texts << box->text();
        captions << box->windowTitle();
        // Answers are used in order, and once they run out each box gets Ok; a box without the
        // chosen button is rejected, as closing it would do.
        const auto answer = impl_->answers.isEmpty() ? QMessageBox::Ok : impl_->answers.takeFirst();
        QAbstractButton* button = box->button(answer);
        if (button) button->click();
        else box->reject();
    });
    impl_->timer.start();
}

BoxAnswerer::~BoxAnswerer() { delete impl_; }

struct FileDialogAnswerer::Impl {
    QTimer timer;
    bool done = false;
    bool typed = false;
    QPointer<QFileDialog> answeredDialog;
    QElapsedTimer sinceAnswer;
};

FileDialogAnswerer::FileDialogAnswerer(QString fileName, std::function<void(QFileDialog*)> inspect) : impl_(new Impl) {
    impl_->timer.setInterval(10);
    QObject::connect(&impl_->timer, &QTimer::timeout, [this, fileName, inspect] {
        // An answer the dialog did not take fails the test fast instead of hanging it.
        if (impl_->answeredDialog && impl_->answeredDialog->isVisible() && impl_->sinceAnswer.elapsed() > 5000 &&
            QApplication::activeModalWidget() == impl_->answeredDialog) {
            qWarning("file dialog still open 5 s after its answer: rejected");
            impl_->answeredDialog->reject();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Once done, the answerer ignores every later dialog, so one answerer handles a single
        // dialog.
        if (!dialog || !dialog->isVisible() || impl_->done) return;
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // On the first tick the name is typed and the tick ends; the next tick checks that the
        // field kept it before accepting.
        if (!impl_->typed) {
            if (inspect) inspect(dialog);
            // An empty name means cancel: the dialog is rejected without typing.
            if (fileName.isEmpty()) {
                impl_->answeredDialog = dialog;
                impl_->sinceAnswer.start();
                impl_->done = true;
                dialog->reject();
                return;
            }
            if (edit) edit->setText(fileName);
            impl_->typed = true;
            return;
        }
        // The dialog puts the last choice back into the field once it has read the folder:
        // type again until the field keeps what the user typed.
        if (edit && edit->text() != fileName) {
            edit->setText(fileName);
            return;
        }
        impl_->answeredDialog = dialog;
        impl_->sinceAnswer.start();
        impl_->done = true;
        // As the user's Enter in the name field: the dialog itself resolves the name.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    impl_->timer.start();
}

FileDialogAnswerer::~FileDialogAnswerer() { delete impl_; }

bool FileDialogAnswerer::answered() const { return impl_->done; }

namespace {

// The user's data (recovery copy, kept list) goes to a home of this process's own, so that test
// binaries run side by side never see each other's files, nor the user's.
void useOwnHome() {
    // HOME moves once per process; later calls only check that the first qputenv succeeded.
    static const bool moved = [] {
        const QString home = QDir::tempPath() + QStringLiteral("/velarnote-gui-%1/.home").arg(::getpid());
        QDir().mkpath(home);
        return qputenv("HOME", QFile::encodeName(home));
    }();
    QVERIFY(moved);
}

}  // namespace

void startProgram() {
    // Each test starts from the program's start values.
    using namespace player;
    useOwnHome();
    // These player globals outlive the windows, so without this reset a test would start from the
    // values the previous test left.
    playChannel = scanChannel = 0;
    loopStart = 0;
    loopEnd = 0;
    loopSyncHandle = 0;
    stopScan = false;
    bytesPerPixel = 0;
    dragMode = 0;
    paused = 0;
    timingText.clear();
    currentPath.clear();
    currentFileName.clear();
    currentBaseName.clear();
    trackDurationText.clear();
    editorModified = false;
    QStandardPaths::setTestModeEnabled(true);  // recovery copies stay out of the user's folders
    QVERIFY(createWindows());
    mainWindow->show();
}

void endProgram() {
    destroyWindows();
    // Waiting up to 3 s keeps a peak scan started by this test from still running when the next
    // test builds its windows.
    PeakScanThread::waitForAll(std::chrono::milliseconds(3000));
}

void addEntries(const QStringList& files) {
    QStringList names;
    // Each path is quoted so that names with spaces survive in the dialog's multi-name field;
    // relative names are taken from the fixture folder.
    for (const QString& f : files) names << '"' + (f.startsWith('/') ? f : fixture(f)) + '"';
    FileDialogAnswerer answer(names.join(' '));
    mainWindow->addFilesAction->trigger();
    // This fails if the action opened no file dialog, because only an answered dialog sets done.
    QVERIFY(answer.answered());
}

QStringList entries() {
    QStringList out;
    for (int i = 0; i < mainWindow->playlist->count(); ++i) out << mainWindow->playlist->item(i)->text();
    return out;
}

void selectAndLoad(int index) {
    mainWindow->playlist->setItemIndex(index);
    mainWindow->onPlaylistClicked();
}

void writeWav(const QString& path, int rate, int channels, int bits, qint64 frames,
              const std::function<qint16(qint64, int)>& sample) {
    // For example, 2 channels of 16 bits give 4 bytes a frame, so 44100 frames give 176400 data
    // bytes.
    const int frameBytes = channels * bits / 8;
    const auto data = quint32(frames * frameBytes);
    QByteArray d;
    auto put32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) d.append(char((v >> (8 * i)) & 0xFF)); };
    auto put16 = [&](quint16 v) { d.append(char(v & 0xFF)).append(char(v >> 8)); };
    d.append("RIFF");
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk and
    // 8 of the data chunk header, which is 36, plus the data.
    put32(36 + data);
    d.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(quint16(channels));
    put32(quint32(rate));
    put32(quint32(rate * frameBytes));
    put16(quint16(frameBytes));
    put16(quint16(bits));
    d.append("data");
    put32(data);
    if (sample)
        for (qint64 f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c) put16(quint16(sample(f, c)));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(d);
    // With no sample function, resize grows the file to the 44-byte header plus `data` without
    // writing the samples.
    if (!sample) QVERIFY(out.resize(44 + qint64(data)));
}

QString rampWav(int frames) {
    const QString path = QDir::tempPath() + QStringLiteral("/velarnote-gui-%1-ramp%2.wav").arg(::getpid()).arg(frames);
    // The file is keyed by pid and frame count, so a second call with the same count reuses it.
    if (!QFile::exists(path))
        writeWav(path, 44100, 2, 16, frames, [](qint64 f, int c) { return qint16(c ? -(f % 32768) : f % 32768); });
    return path;
}

void useOfflineEngine() {
    // The running engine is shut down first, and then initOffline starts it again at 44100 Hz.
    engine::shutdown();
    QVERIFY(engine::initOffline(44100));
}
