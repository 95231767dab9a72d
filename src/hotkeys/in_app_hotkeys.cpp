#include "hotkeys/in_app_hotkeys.h"

#include <QApplication>
#include <QKeyEvent>

InAppHotKeys::InAppHotKeys(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

InAppHotKeys::~InAppHotKeys() {
    if (qApp) qApp->removeEventFilter(this);
}

bool InAppHotKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() < Qt::Key_F1 || key->key() > Qt::Key_F12) return false;
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    const auto it = ids_.find(key->key() - Qt::Key_F1 + 1);
    if (it == ids_.end() || !wants || !wants(it->second)) return false;
    // A box or dialog of ours keeps its keys; nothing acts behind it.
    if (QApplication::activeModalWidget()) return false;
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();  // ours: no shortcut of a control takes it
        return true;
    }
    // The same press reaches each widget up the parent chain: act on the first delivery only.
    if (onPressed) onPressed(it->second, key->isAutoRepeat());
    return true;
}
