/*
 * Keeps the playlist as one JSON object with format, entries, loaded and position keys. Reading
 * takes all of it or nothing: any wrong type, relative path, index or position drops the whole
 * file. Writing creates the folder, then goes through QSaveFile, which replaces the old file only
 * when commit succeeds.
 */
#include "playlist/kept_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace kept_list {

namespace {

// A file whose "format" is any other number reads as nothing.
constexpr int kFormat = 1;
// Positions are bytes of 16-bit PCM that the seek bar holds as int: far below 2^53, so a JSON
// number carries them exactly.
constexpr double kMaxPosition = 9007199254740992.0;

}  // namespace

QString filePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/last-list.json");
}

std::optional<State> read() {
    QFile f(filePath());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toInt() != kFormat) return std::nullopt;
    const QJsonValue entries = o.value(QStringLiteral("entries"));
    const QJsonValue loaded = o.value(QStringLiteral("loaded"));
    const QJsonValue position = o.value(QStringLiteral("position"));
    if (!entries.isArray() || !loaded.isDouble() || !position.isDouble()) return std::nullopt;
    State s;
    for (const QJsonValue& e : entries.toArray()) {
        if (!e.isString() || !e.toString().startsWith(QLatin1Char('/'))) return std::nullopt;
        s.entries << e.toString();
    }
    const double index = loaded.toDouble(), bytes = position.toDouble();
    // The index must be a whole number from -1 to the last entry: with 3 entries, 2 passes, while
    // 3 or 1.5 fail.
    if (index != double(int(index)) || index < -1 || index >= s.entries.size()) return std::nullopt;
    // The negated test also rejects NaN; equality with the integer cast rejects fractions such as
    // 10.5.
    if (!(bytes >= 0 && bytes < kMaxPosition) || bytes != double(std::uint64_t(bytes))) return std::nullopt;
    // Checked after the index test, which lets -1 through for an empty list.
    if (s.entries.isEmpty()) return std::nullopt;
    s.loaded = int(index);
    // With nothing loaded, any stored position is dropped to 0.
    s.position = s.loaded >= 0 ? std::uint64_t(bytes) : 0;
    return s;
}

QString write(const State& state) {
    const QString folder = QFileInfo(filePath()).path();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) return QStringLiteral("cannot create ") + folder;
    QJsonObject o;
    o.insert(QStringLiteral("format"), kFormat);
    o.insert(QStringLiteral("entries"), QJsonArray::fromStringList(state.entries));
    o.insert(QStringLiteral("loaded"), state.loaded);
    o.insert(QStringLiteral("position"), double(state.position));
    QSaveFile f(filePath());
    if (!f.open(QIODevice::WriteOnly)) return f.errorString();
    f.write(QJsonDocument(o).toJson());
    if (!f.commit()) return f.errorString();
    return {};
}

}  // namespace kept_list
