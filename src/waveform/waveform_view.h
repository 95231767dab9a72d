// The waveform's paint box: paints through a handler of the main window and reports mouse
// presses, moves and releases with x in its own pixels. GUI thread.
#pragma once

#include <QWidget>

#include <functional>

class QPainter;

class WaveformView : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(QWidget* parent) : QWidget(parent) {}
    std::function<void(QPainter&)> onPaint;
    std::function<void(Qt::MouseButton, int)> onMouseDown;
    std::function<void(int)> onMouseMove;
    std::function<void()> onMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
