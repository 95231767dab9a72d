// The recovery copy of unsaved transcript text: kept in the user's data folder while the
// editor holds changes, so that a crash or a kill loses at most a few seconds of typing; a
// clean exit with nothing unsaved removes it. GUI thread.
//
// A copy belongs to the program that writes it: each running program holds a lock on a slot of
// its own (recovery.txt, then recovery-2.txt, ...), which the system lets go when the program
// ends in any way. Only copies whose slot nobody holds are offered back.
#pragma once

#include "editor/transcript_file.h"

#include <QString>

namespace recovery {

struct Copy {
    bool exists = false;
    QString text;       // CR LF line breaks
    QString savedPath;  // the transcript file the text was last saved to, or empty
    transcript::Encoding encoding = transcript::Encoding::Cp1251;
    int slot = -1;
};

// This program's own copy (its slot is taken on first use).
QString copyPath();
// Writes this program's copy atomically, in `encoding` (UTF-8 always with its mark, so that it
// reads back as UTF-8). Empty on success, else the reason.
QString write(const QString& text, const QString& savedPath,
              transcript::Encoding encoding = transcript::Encoding::Cp1251);
// This program's own copy.
Copy read();
void remove();
// The copy a program that is gone left behind: this program's slot first, then any slot nobody
// holds, which stays held until release(). exists is false when there is none.
Copy takeLeftover();
// Removes the files of `copy`'s slot.
void remove(const Copy& copy);
// Moves the text of `copy` to a dated file beside it (the last few are kept) and removes the
// copy. Empty on success, else the reason (the copy then stays).
QString discard(const Copy& copy);
// Lets go of a slot that takeLeftover held for `copy` (not this program's own).
void release(const Copy& copy);
// The dated files that discard leaves, oldest first.
QStringList discarded();
// True when the copy holds exactly what its saved file holds (nothing to recover).
bool matchesSavedFile(const Copy& copy);

}  // namespace recovery
