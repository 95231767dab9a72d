// Helpers for the GUI tests: answering modal boxes and dialogs as a user would, fixtures, and
// a fresh set of the program's windows per test.
#pragma once

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;

QString fixture(const QString& name);
// A fresh folder for one test's files.
QString freshDir(const QString& name);
// A file's bytes; "<missing>" when it cannot be read, so that it matches no content.
QByteArray readBytes(const QString& path);
// Writes `bytes` as the whole file (a failed write fails the test).
void writeBytes(const QString& path, const QByteArray& bytes);

// Answers the next modal QMessageBox with `button`; records each box's text and caption.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QList<QMessageBox::StandardButton> answers);
    ~BoxAnswerer();
    QStringList texts;
    QStringList captions;
    int answered() const { return int(texts.size()); }

private:
    struct Impl;
    Impl* impl_;
};

// Answers the next modal QFileDialog: types `fileName` into its name field and accepts, or
// rejects it when `fileName` is empty. Several names may be given as "\"a\" \"b\"".
class FileDialogAnswerer {
public:
    explicit FileDialogAnswerer(QString fileName, std::function<void(QFileDialog*)> inspect = {});
    ~FileDialogAnswerer();
    bool answered() const;

private:
    struct Impl;
    Impl* impl_;
};

// Adds fixture files (names under the fixture folder, or absolute paths) through the open
// dialog, as the menu's "add files" does.
void addEntries(const QStringList& files);
// The playlist's entries, top to bottom.
QStringList entries();
// Selects an entry and loads it as a click on the list does.
void selectAndLoad(int index);
// Writes a PCM WAV of `frames` frames. 16-bit samples come from `sample`; without it the data
// is a sparse hole (cheap, for files that are only measured, never played).
void writeWav(const QString& path, int rate, int channels, int bits, qint64 frames,
              const std::function<qint16(qint64 frame, int channel)>& sample = {});
// A 44.1 kHz stereo WAV whose left sample is its frame number mod 32768, right its negative.
QString rampWav(int frames);
// Restarts the engine without a device, so that tests can render the output into memory.
void useOfflineEngine();

// Creates the three windows as the program does (start-up included) and shows mainWindow.
void startProgram();
void endProgram();
