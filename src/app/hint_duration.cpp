/*
 * One application-wide event filter, installed once, gives each widget about to show a hint with
 * no duration of its own kHintHidePauseMs, and never consumes the event.
 */
#include "app/hint_duration.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

class HintDuration : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->toolTipDuration() < 0) w->setToolTipDuration(kHintHidePauseMs);
        }
        return false;
    }
};

}  // namespace

void keepHintsVisible() {
    static HintDuration* filter = nullptr;
    if (filter) return;
    filter = new HintDuration(qApp);
    qApp->installEventFilter(filter);
}
