// Choosing the hot-key back-end, and the one that takes nothing.
#include "hotkeys/global_hotkeys.h"

namespace {

class NoHotKeys final : public GlobalHotKeys {
public:
    bool grab(int, int) override { return false; }
    void release(int) override {}
    bool available() const override { return false; }
};

}  // namespace

std::unique_ptr<GlobalHotKeys> makeGlobalHotKeys() {
    if (auto x11 = makeX11HotKeys()) return x11;
    return std::make_unique<NoHotKeys>();
}
