/*
 * Keeps one recovery copy per running program in the user's data folder, in up to 16 numbered
 * slots, each made of the text, a file naming the transcript it was saved to, and a lock file. A
 * program's slot is the first whose lock it can take; the lock is taken on first use and held
 * until the program ends, so a lock that can be taken marks a slot whose writer is gone.
 * takeLeftover holds such slots in others until release, so two programs never offer the same
 * copy. discard moves a text aside to a dated file and prunes the oldest.
 */
#include "editor/recovery_copy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <map>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace recovery {

namespace {

// While all 16 slots are held by other programs, takeOwnSlot keeps returning 0 and write reports
// that no copy could be locked.
constexpr int kSlots = 16;
constexpr int kDiscardedKept = 5;

int ownSlot = 0;             // 0: none taken yet
std::map<int, int> others;   // slots held while their copy is offered: slot -> lock fd

QString folder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

// Slot 1 is named recovery and slot 3 recovery-3, giving the files recovery-3.txt,
// recovery-3-of.txt and recovery-3.lock.
QString slotName(int slot) {
    return slot == 1 ? QStringLiteral("recovery") : QStringLiteral("recovery-%1").arg(slot);
}
QString textPath(int slot) { return folder() + QLatin1Char('/') + slotName(slot) + QStringLiteral(".txt"); }
QString savedPathFile(int slot) { return folder() + QLatin1Char('/') + slotName(slot) + QStringLiteral("-of.txt"); }
QString lockPath(int slot) { return folder() + QLatin1Char('/') + slotName(slot) + QStringLiteral(".lock"); }

// The lock of `slot`, held through the returned descriptor; -1 when another program holds it
// or it cannot be made. The system drops the lock when the program ends, however it ends.
int lockSlot(int slot) {
    if (!QDir().mkpath(folder())) return -1;
    const int fd = ::open(QFile::encodeName(lockPath(slot)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // Non-blocking: a lock already held fails at once instead of waiting for its owner to end. The
    // lock file itself is left in place.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Tried again on each call while no slot is held. The descriptor is never stored or closed,
// because closing it would drop the lock.
int takeOwnSlot() {
    if (ownSlot == 0)
        for (int slot = 1; slot <= kSlots && ownSlot == 0; ++slot)
            if (lockSlot(slot) >= 0) ownSlot = slot;  // held for the program's life
    return ownSlot;
}

// exists stays false when the text file is missing or unreadable; a missing -of file leaves
// savedPath empty.
Copy readSlot(int slot) {
    Copy c;
    c.slot = slot;
    if (!QFile::exists(textPath(slot))) return c;
    const transcript::ReadResult r = transcript::read(textPath(slot));
    if (!r.ok) return c;
    c.exists = true;
    c.text = r.text;
    c.encoding = r.encoding;
    QFile of(savedPathFile(slot));
    if (of.open(QIODevice::ReadOnly)) c.savedPath = QString::fromUtf8(of.readAll());
    return c;
}

void removeSlot(int slot) {
    QFile::remove(textPath(slot));
    QFile::remove(savedPathFile(slot));
}

}  // namespace

QString copyPath() {
    const int slot = takeOwnSlot();
    return textPath(slot == 0 ? 1 : slot);
}

QString write(const QString& text, const QString& savedPath, transcript::Encoding encoding) {
    if (!QDir().mkpath(folder())) return QStringLiteral("cannot create ") + folder();
    const int slot = takeOwnSlot();
    if (slot == 0) return QStringLiteral("cannot lock a recovery copy in ") + folder();
    // The name of the saved file first: a copy is never paired with another file's name.
    const QString pathError = transcript::writeBytes(savedPathFile(slot), savedPath.toUtf8());
    if (!pathError.isEmpty()) return pathError;
    // An all-ASCII text in plain UTF-8 would read back as Cp1251; with the mark, decode reports
    // UTF-8 again.
    if (encoding == transcript::Encoding::Utf8) encoding = transcript::Encoding::Utf8WithMark;
    return transcript::write(textPath(slot), text, encoding);
}

Copy read() {
    const int slot = takeOwnSlot();
    return slot == 0 ? Copy() : readSlot(slot);
}

void remove() {
    if (const int slot = takeOwnSlot()) removeSlot(slot);
}

Copy takeLeftover() {
    const int own = takeOwnSlot();
    if (own != 0) {
        const Copy c = readSlot(own);
        if (c.exists) return c;
    }
    for (int slot = 1; slot <= kSlots; ++slot) {
        // Skips this program's own slot, slots already held for an offer and slots with no text,
        // without touching their locks.
        if (slot == own || others.count(slot) || !QFile::exists(textPath(slot))) continue;
        const int fd = lockSlot(slot);
        if (fd < 0) continue;  // its writer is still running
        const Copy c = readSlot(slot);
        if (c.exists) {
            others[slot] = fd;
            return c;
        }
        ::close(fd);
    }
    return Copy();
}

void remove(const Copy& copy) {
    if (copy.slot > 0) removeSlot(copy.slot);
}

QString discard(const Copy& copy) {
    if (copy.slot <= 0) return QString();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString target = folder() + QStringLiteral("/recovery-discarded-") + stamp + QStringLiteral(".txt");
    if (std::rename(QFile::encodeName(textPath(copy.slot)).constData(), QFile::encodeName(target).constData()) != 0)
        return QStringLiteral("cannot move the recovery copy to ") + target;
    QFile::remove(savedPathFile(copy.slot));
    QStringList kept = discarded();
    while (kept.size() > kDiscardedKept) QFile::remove(kept.takeFirst());
    return QString();
}

void release(const Copy& copy) {
    const auto it = others.find(copy.slot);
    if (it == others.end()) return;
    ::close(it->second);
    others.erase(it);
}

QStringList discarded() {
    QStringList paths;
    const QDir dir(folder());
    // The dated names sort in time order.
    for (const QString& name : dir.entryList({QStringLiteral("recovery-discarded-*.txt")}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

bool matchesSavedFile(const Copy& copy) {
    if (!copy.exists || copy.savedPath.isEmpty()) return false;
    const transcript::ReadResult saved = transcript::read(copy.savedPath);
    // The saved file goes through the same line-break normalisation as the copy did, so texts that
    // differ only in their line breaks compare equal.
    return saved.ok && saved.text == copy.text;
}

}  // namespace recovery
