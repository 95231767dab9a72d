#include "editor/recovery_copy.h"

#include "editor/transcript_file.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace recovery {

namespace {

QString folder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString pathOfSavedFile() { return folder() + QStringLiteral("/recovery-of.txt"); }

}  // namespace

QString copyPath() { return folder() + QStringLiteral("/recovery.txt"); }

QString write(const QString& text, const QString& savedPath) {
    if (!QDir().mkpath(folder())) return QStringLiteral("cannot create ") + folder();
    // The name of the saved file first: a copy is never paired with another file's name.
    const QString pathError = transcript::writeBytes(pathOfSavedFile(), savedPath.toUtf8());
    if (!pathError.isEmpty()) return pathError;
    return transcript::write(copyPath(), text);
}

Copy read() {
    Copy c;
    if (!QFile::exists(copyPath())) return c;
    const transcript::ReadResult r = transcript::read(copyPath());
    if (!r.ok) return c;
    c.exists = true;
    c.text = r.text;
    QFile of(pathOfSavedFile());
    if (of.open(QIODevice::ReadOnly)) c.savedPath = QString::fromUtf8(of.readAll());
    return c;
}

void remove() {
    QFile::remove(copyPath());
    QFile::remove(pathOfSavedFile());
}

bool matchesSavedFile(const Copy& copy) {
    if (!copy.exists || copy.savedPath.isEmpty()) return false;
    const transcript::ReadResult saved = transcript::read(copy.savedPath);
    return saved.ok && saved.text == copy.text;
}

}  // namespace recovery
