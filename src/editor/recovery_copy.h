// The recovery copy of unsaved transcript text: kept in the user's data folder while the
// editor holds changes, so that a crash or a kill loses at most a few seconds of typing; a
// clean exit removes it. GUI thread.
#pragma once

#include <QString>

namespace recovery {

struct Copy {
    bool exists = false;
    QString text;       // CR LF line breaks
    QString savedPath;  // the transcript file the text was last saved to, or empty
};

// The folder and file names, under QStandardPaths::AppDataLocation.
QString copyPath();
// Writes the copy atomically (cp1251, like a transcript). Empty on success, else the reason.
QString write(const QString& text, const QString& savedPath);
Copy read();
void remove();
// True when the copy holds exactly what its saved file holds (nothing to recover).
bool matchesSavedFile(const Copy& copy);

}  // namespace recovery
