// The 20 ms redraw: peaks, the three markers with their labels, and the play position as text.
#include "app/main_window.h"

#include "app/player_state.h"
#include "app/time_text.h"
#include "waveform/paint_box.h"

#include <QLabel>
#include <QPainter>

namespace {

int markerColumn(QWORD position, std::uint32_t bytesPerPixel) {
    return std::int32_t(std::uint32_t(std::int64_t(position) / std::int64_t(bytesPerPixel)));
}

}  // namespace

QWORD TForm1::takePicture(Picture& p) const {
    using namespace player;
    p.bytesPerPixel = BytesPerPixel.load();
    const QWORD positions[3] = {QWORD(LoopStart.load()), QWORD(LoopEnd),
                                BASS_ChannelGetPosition(PlayChannel, BASS_POS_BYTE)};
    for (int i = 0; i < 3; ++i) {
        p.markers[std::size_t(2 * i)] = markerColumn(positions[i], p.bytesPerPixel);
        p.markers[std::size_t(2 * i + 1)] = int(BASS_ChannelBytes2Seconds(PlayChannel, positions[i]));
    }
    const int columns = PeaksLength.load();
    p.peaks.resize(std::size_t(2 * columns));
    for (int i = 0; i < columns; ++i) {
        p.peaks[std::size_t(i)] = PeaksLeft[std::size_t(i)].load(std::memory_order_relaxed);
        p.peaks[std::size_t(columns + i)] = PeaksRight[std::size_t(i)].load(std::memory_order_relaxed);
    }
    return positions[2];
}

void TForm1::Timer1Timer() {
    using namespace player;
    if (BytesPerPixel.load() == 0 || !WaveBitmap) return;
    // Most ticks (paused, stopped, a long track's slow play) find the picture as it was: the
    // bitmap, the widget and the X server then have nothing to do.
    // One position query a tick: each takes the output's lock.
    const QWORD playPosition = takePicture(tickPicture_);
    if (shownPicture_ && *shownPicture_ == tickPicture_) return;
    if (shownPicture_) std::swap(*shownPicture_, tickPicture_);
    else shownPicture_ = tickPicture_;
    DrawSpectrum();
    DrawTime_Line(12, QColor(0, 255, 255), QWORD(LoopStart.load()));
    DrawTime_Line(24, QColor(255, 255, 0), QWORD(LoopEnd));
    DrawTime_Line(0, QColor(255, 255, 255), playPosition);
    PB->update();
}

void TForm1::DrawSpectrum() {
    using namespace player;
    QImage& bitmap = *WaveBitmap;
    bitmap.fill(Qt::black);
    const int half = WaveHeight / 2;
    const int height = bitmap.height();
    const int columns = std::min(PeaksLength.load(), bitmap.width());
    const QRgb lime = qRgb(0, 255, 0);
    // Lines leave out their end point: a value of n colours n pixels.
    for (int i = 0; i < columns; ++i) {
        const int l = int(PeaksLeft[std::size_t(i)].load() / 32768.0 * half);
        const int r = int(PeaksRight[std::size_t(i)].load() / 32768.0 * half);
        for (int y = std::max(0, half - l + 1); y <= std::min(half, height - 1); ++y)
            reinterpret_cast<QRgb*>(bitmap.scanLine(y))[i] = lime;
        for (int y = half + 2; y < std::min(half + 2 + r, height); ++y)
            reinterpret_cast<QRgb*>(bitmap.scanLine(y))[i] = lime;
    }
}

void TForm1::DrawTime_Line(int row, QColor colour, QWORD position) {
    using namespace player;
    const std::uint32_t bpp = BytesPerPixel.load();
    if (bpp == 0) return;
    const int seconds = int(BASS_ChannelBytes2Seconds(PlayChannel, position));
    const int x = markerColumn(position, bpp);
    const QString label = minutesSecondsText(seconds);
    QPainter painter(WaveBitmap.get());
    painter.setPen(colour);
    if (x >= 0 && x < WaveBitmap->width()) painter.drawLine(x, 0, x, WaveHeight - 1);
    QFont font = painter.font();
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    font.setBold(true);
    painter.setFont(font);
    const int labelX = x > WaveWidth.load() - 20 ? x - 40 : x;
    painter.drawText(QPoint(labelX + 2, row + painter.fontMetrics().ascent()), label);
    Label3->setText(label);
    TimingText = hoursMinutesSecondsText(seconds);
    Label4->setText(TimingText);
}

void TForm1::PBPaint(QPainter& painter) {
    using namespace player;
    if (blackOutPending_) {
        blackOutPending_ = false;
        if (WaveBitmap) painter.fillRect(QRect(QPoint(0, 0), WaveBitmap->size()), Qt::black);
        return;
    }
    if (BytesPerPixel.load() != 0 && WaveBitmap) painter.drawImage(0, 0, *WaveBitmap);
}
