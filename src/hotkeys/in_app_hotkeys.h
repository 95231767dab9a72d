// F2 to F8 inside Velarnote's own windows, for the keys that no system-wide back-end holds:
// an application-wide key filter that sees a key before any control does. GUI thread only.
#pragma once

#include <QObject>

#include <functional>
#include <map>

class InAppHotKeys : public QObject {
public:
    explicit InAppHotKeys(QObject* parent);
    ~InAppHotKeys() override;

    // Reports presses of F<functionKey> (no modifiers) under `id`.
    void watch(int id, int functionKey) { ids_[functionKey] = id; }
    // True when the key of `id` should act here now.
    std::function<bool(int id)> wants;
    // Each press, with whether it is the repeat of a held key.
    std::function<void(int id, bool autoRepeat)> onPressed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::map<int, int> ids_;  // function key -> id
};
