// Files and folders dropped on the main window from a file manager join the playlist as files
// given on the command line do. GUI thread.
#include "app/main_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

bool carriesFiles(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& u) { return u.isLocalFile(); });
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (carriesFiles(event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (carriesFiles(event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (!carriesFiles(event->mimeData())) return;
    QStringList dropped;
    for (const QUrl& u : event->mimeData()->urls()) dropped << u.toString(QUrl::FullyEncoded);
    event->acceptProposedAction();
    // The file manager waits until the drop returns: the load and any message come after it.
    QTimer::singleShot(0, this, [this, dropped] { openFiles(dropped); });
}
