/*
 * Relays the widget's paint and mouse events to handlers its owner sets; an unset handler leaves
 * the event unhandled, and x arrives truncated to whole pixels.
 */
#include "waveform/waveform_view.h"

#include <QMouseEvent>
#include <QPainter>

void WaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (onPaint) onPaint(painter);
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    if (onMouseDown) onMouseDown(event->button(), int(event->position().x()));
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    if (onMouseMove) onMouseMove(int(event->position().x()));
}

void WaveformView::mouseReleaseEvent(QMouseEvent*) {
    if (onMouseUp) onMouseUp();
}
