// Marking the current recording processed: the file gets the prefix in its folder, its entry
// leaves the list, and the next entry loads. GUI thread.
#include "app/main_window.h"

#include "app/player_state.h"
#include "platform/no_replace_rename.h"
#include "playlist/playlist_box.h"
#include "playlist/processed_prefix.h"
#include "waveform/waveform_view.h"
#include "waveform/peak_scanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {

QString reasonText(int error) {
    switch (error) {
    case EEXIST: return QStringLiteral("файл с таким именем уже есть");
    case ENOENT: return QStringLiteral("файл не найден");
    case EACCES:
    case EPERM: return QStringLiteral("нет прав на запись в папку");
    case EROFS: return QStringLiteral("папка только для чтения");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

}  // namespace

void MainWindow::markProcessedAndLoadNext() {
    using namespace player;
    // The entry to remove, read before any box: it is the one whose file gets the prefix.
    const QPersistentModelIndex entry(playlist->model()->index(playlist->itemIndex(), 0));
    waveformTimer->stop();
    secondTimer->stop();
    blackOutWaveform();
    engine::channelStop(playChannel);
    waveformView->hide();
    setTransportEnabled(false);
    if (!currentPath.isEmpty()) {
        const QString newPath = currentPath.left(currentPath.lastIndexOf('/') + 1) + processedPrefix + currentFileName;
        // Nothing of ours keeps the file open while it is renamed.
        if (playChannel) engine::streamFree(playChannel);
        playChannel = 0;
        PeakScanThread::supersedeAll();
        const RenameResult renamed = renameNoReplace(currentPath, newPath);
        if (!renamed.ok) {
            // The file keeps its name and would come back at the next add: say so.
            QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                            QStringLiteral("Не удалось отметить файл \"%1\" как обработанный (%2): %3.")
                                .arg(QDir::toNativeSeparators(currentPath), newPath.mid(newPath.lastIndexOf('/') + 1),
                                     reasonText(renamed.error)),
                            QMessageBox::Ok, this);
            box.exec();
        }
    }
    const int index = entry.isValid() ? entry.row() : -1;
    if (index >= 0) delete playlist->takeItem(index);
    playlist->setItemIndex(index);
    loadSelectedTrack();
    updateTotalDuration();
}
