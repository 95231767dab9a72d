// Renaming a file without ever replacing another. Any thread.
#pragma once

#include <QString>

struct RenameResult {
    bool ok = false;
    int error = 0;  // errno of the failure; EEXIST when the new name is taken
};

// Renames `from` to `to`, which must not exist. Uses renameat2 with RENAME_NOREPLACE; where
// the file system refuses that flag, a hard link and an unlink; where it has no links either
// (FAT), a check for the new name just before a plain rename.
RenameResult renameNoReplace(const QString& from, const QString& to);
