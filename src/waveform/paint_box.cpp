/*
 * Hands Qt's paint and mouse events to optional handler members, each called only when set; press
 * and move pass x in widget pixels, truncated to int.
 */
#include "waveform/paint_box.h"

#include <QMouseEvent>
#include <QPainter>

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (onPaint) onPaint(painter);
}

void PaintBox::mousePressEvent(QMouseEvent* event) {
    if (onMouseDown) onMouseDown(event->button(), int(event->position().x()));
}

void PaintBox::mouseMoveEvent(QMouseEvent* event) {
    if (onMouseMove) onMouseMove(int(event->position().x()));
}

void PaintBox::mouseReleaseEvent(QMouseEvent*) {
    if (onMouseUp) onMouseUp();
}
