// The 20 ms redraw: peaks, the three markers with their labels, and the play position as text.
#include "app/main_window.h"

#include "app/player_state.h"
#include "app/time_text.h"
#include "waveform/waveform_view.h"

#include <QLabel>
#include <QPainter>

namespace {

// Turns a byte offset into a bitmap column by truncating division, so bytesPerPixel must not be
// zero. For example, 88200 bytes at 441 bytes a pixel is column 200.
int markerColumn(std::uint64_t position, std::uint32_t bytesPerPixel) {
    return std::int32_t(std::uint32_t(std::int64_t(position) / std::int64_t(bytesPerPixel)));
}

}  // namespace

// Fills p with everything the redraw shows, so equal pictures mean an unchanged bitmap. It returns
// the play position it read, so the tick draws with that same reading.
std::uint64_t MainWindow::takePicture(Picture& p) const {
    using namespace player;
    p.bytesPerPixel = bytesPerPixel.load();
    // The order fixes the marker slots: loop start goes in markers 0 and 1, loop end in 2 and 3,
    // and the play position in 4 and 5.
    const std::uint64_t positions[3] = {std::uint64_t(loopStart.load()), std::uint64_t(loopEnd),
                                engine::channelGetPosition(playChannel, engine::kPosByte)};
    for (int i = 0; i < 3; ++i) {
        p.markers[std::size_t(2 * i)] = markerColumn(positions[i], p.bytesPerPixel);
        p.markers[std::size_t(2 * i + 1)] = int(engine::channelBytesToSeconds(playChannel, positions[i]));
    }
    const int columns = peaksLength.load();
    // Left peaks fill the first half and right peaks the second: with 300 columns, right column 5
    // sits at index 305.
    p.peaks.resize(std::size_t(2 * columns));
    for (int i = 0; i < columns; ++i) {
        p.peaks[std::size_t(i)] = peaksLeft[std::size_t(i)].load(std::memory_order_relaxed);
        p.peaks[std::size_t(columns + i)] = peaksRight[std::size_t(i)].load(std::memory_order_relaxed);
    }
    return positions[2];
}

void MainWindow::onWaveformTick() {
    using namespace player;
    if (bytesPerPixel.load() == 0 || !waveBitmap) return;
    // Most ticks (paused, stopped, a long track's slow play) find the picture as it was: the
    // bitmap, the widget and the X server then have nothing to do.
    // One position query a tick: each takes the output's lock.
    const std::uint64_t playPosition = takePicture(tickPicture_);
    if (shownPicture_ && *shownPicture_ == tickPicture_) return;
    // Swapping hands the previous picture's storage to tickPicture_, which the next takePicture
    // overwrites.
    if (shownPicture_) std::swap(*shownPicture_, tickPicture_);
    else shownPicture_ = tickPicture_;
    drawWaveform();
    // The play position goes last: every drawMarkerLine call sets the time labels, so they end up
    // showing the position's text.
    drawMarkerLine(12, QColor(0, 255, 255), std::uint64_t(loopStart.load()));
    drawMarkerLine(24, QColor(255, 255, 0), std::uint64_t(loopEnd));
    drawMarkerLine(0, QColor(255, 255, 255), playPosition);
    waveformView->update();
}

void MainWindow::drawWaveform() {
    using namespace player;
    QImage& bitmap = *waveBitmap;
    bitmap.fill(Qt::black);
    // Left peaks rise from row half and right peaks fall from row half + 2, leaving row half + 1
    // empty. With half 50, a peak of 16384 gives 25: rows 26 to 50 on the left and rows 52 to 76
    // on the right.
    const int half = waveHeight / 2;
    const int height = bitmap.height();
    const int columns = std::min(peaksLength.load(), bitmap.width());
    const QRgb lime = qRgb(0, 255, 0);
    // Lines leave out their end point: a value of n colours n pixels.
    for (int i = 0; i < columns; ++i) {
        const int l = int(peaksLeft[std::size_t(i)].load() / 32768.0 * half);
        const int r = int(peaksRight[std::size_t(i)].load() / 32768.0 * half);
        for (int y = std::max(0, half - l + 1); y <= std::min(half, height - 1); ++y)
            reinterpret_cast<QRgb*>(bitmap.scanLine(y))[i] = lime;
        for (int y = half + 2; y < std::min(half + 2 + r, height); ++y)
            reinterpret_cast<QRgb*>(bitmap.scanLine(y))[i] = lime;
    }
}

void MainWindow::drawMarkerLine(int row, QColor colour, std::uint64_t position) {
    using namespace player;
    const std::uint32_t bpp = bytesPerPixel.load();
    if (bpp == 0) return;
    const int seconds = int(engine::channelBytesToSeconds(playChannel, position));
    const int x = markerColumn(position, bpp);
    const QString label = minutesSecondsText(seconds);
    QPainter painter(waveBitmap.get());
    painter.setPen(colour);
    if (x >= 0 && x < waveBitmap->width()) painter.drawLine(x, 0, x, waveHeight - 1);
    QFont font = painter.font();
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    font.setBold(true);
    painter.setFont(font);
    // Within 20 pixels of the right edge, the label moves 40 pixels to the left of the line. The
    // line itself is drawn only inside the bitmap.
    const int labelX = x > waveWidth.load() - 20 ? x - 40 : x;
    painter.drawText(QPoint(labelX + 2, row + painter.fontMetrics().ascent()), label);
    markerTimeLabel->setText(label);
    timingText = hoursMinutesSecondsText(seconds);
    timingLabel->setText(timingText);
}

void MainWindow::paintWaveform(QPainter& painter) {
    using namespace player;
    // One-shot: a pending black-out paints a single black frame, and later paints show the bitmap
    // again.
    if (blackOutPending_) {
        blackOutPending_ = false;
        if (waveBitmap) painter.fillRect(QRect(QPoint(0, 0), waveBitmap->size()), Qt::black);
        return;
    }
    if (bytesPerPixel.load() != 0 && waveBitmap) painter.drawImage(0, 0, *waveBitmap);
}
