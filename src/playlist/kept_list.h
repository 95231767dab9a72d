// The playlist kept between sessions: its entries in order, the loaded entry and its position,
// in one file of the user's data folder that is replaced whole, never left half written.
// GUI thread.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kept_list {

struct State {
    QStringList entries;        // absolute paths, top to bottom
    int loaded = -1;            // index into entries; -1 when nothing was loaded
    std::uint64_t position = 0; // play position of the loaded entry, in bytes
};

QString filePath();
// Nothing when no list was kept, when it was empty, or when the file is damaged.
std::optional<State> read();
// Empty on success, else the reason.
QString write(const State& state);

}  // namespace kept_list
