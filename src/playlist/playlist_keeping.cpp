// Keeping the playlist between sessions and reopening it. GUI thread.
#include "app/main_window.h"

#include "app/player_state.h"
#include "playlist/kept_list.h"
#include "playlist/playlist_box.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>

void MainWindow::readKeptList() {
    const std::optional<kept_list::State> kept = kept_list::read();
    keptEntries_ = kept ? kept->entries : QStringList();
    keptLoaded_ = kept ? kept->loaded : -1;
    keptPosition_ = kept ? kept->position : 0;
    reopenListAction->setEnabled(!keptEntries_.isEmpty());
}

void MainWindow::onListChanged() {
    listTouched_ = true;
    keepTimer_->start();  // once, after the command that changes the list has finished
}

void MainWindow::keepList() {
    keepTimer_->stop();
    if (!listTouched_) return;
    kept_list::State state;
    for (int i = 0; i < playlist->count(); ++i) state.entries << playlist->item(i)->text();
    const int index = playlist->itemIndex();
    if (index >= 0 && player::playChannel != 0 && playlist->item(index)->text() == player::currentPath) {
        state.loaded = index;
        const std::uint64_t heard = engine::channelGetPosition(player::playChannel, engine::kPosByte);
        // After the close steps the engine is gone; the seek bar still shows where playback was.
        state.position = heard != ~std::uint64_t(0) ? heard : std::uint64_t(std::max(0, seekBar->value()));
    }
    const QString error = kept_list::write(state);
    if (!error.isEmpty() && !keepFailureReported_) {
        keepFailureReported_ = true;
        std::fprintf(stderr, "velarnote: the playlist cannot be kept in %s: %s\n",
                     qPrintable(kept_list::filePath()), qPrintable(error));
    }
}

void MainWindow::reopenKeptList() {
    if (keptEntries_.isEmpty()) return;
    QStringList present, missing;
    int loaded = -1;
    for (int i = 0; i < keptEntries_.size(); ++i) {
        if (!QFileInfo(keptEntries_[i]).isFile()) {
            missing << keptEntries_[i];
            continue;
        }
        if (i == keptLoaded_) loaded = int(present.size());
        present << keptEntries_[i];
    }
    // As a new list: the entries there are make way.
    waveformTimer->stop();
    blackOutWaveform();
    engine::channelStop(player::playChannel);
    playlist->clear();
    setTransportEnabled(false);
    playlist->addItems(present);
    playlist->setItemIndex(loaded);
    loadSelectedTrack();
    if (loaded >= 0 && playlist->itemIndex() == loaded && player::playChannel != 0) {
        seekBar->setValue(int(std::min<std::uint64_t>(keptPosition_, std::uint64_t(seekBar->maximum()))));
        onSeekBarChanged();  // the bar may show that value already and then says nothing
        // Where the pause key leaves a track: F3 or F2 plays on from here.
        player::paused = 1;
        setLamp(pauseLamp, true);
    }
    updateTotalDuration();
    if (!missing.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                        QStringLiteral("Эти файлы прошлого списка не найдены:\n") + missing.join(QLatin1Char('\n')),
                        QMessageBox::Ok, this);
        box.exec();
    }
}
