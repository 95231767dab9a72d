// The player's shared state: module-wide variables that every part of the main window, the
// scan threads and the loop callback read and write by name. Values touched by more than one
// thread are atomic; the rest belong to the GUI thread.
#pragma once

#include "audio_engine.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class MainWindow;
class EditorWindow;
class AboutWindow;

namespace player {

inline std::uint32_t playChannel = 0;                  // GUI thread
inline std::uint32_t scanChannel = 0;                  // GUI thread
inline std::atomic<std::uint32_t> loopStart{0};  // written by the GUI, read by the loop callback
inline std::uint32_t loopEnd = 0;              // GUI thread
inline std::uint32_t loopSyncHandle = 0;               // GUI thread
inline std::atomic<bool> stopScan{false};      // set once at close; polled by scans
inline std::atomic<std::uint32_t> bytesPerPixel{0};  // written by the GUI, read by scans
// One element per waveform column; written by the scan thread, drawn by the GUI.
inline std::unique_ptr<std::atomic<std::int16_t>[]> peaksLeft;
inline std::unique_ptr<std::atomic<std::int16_t>[]> peaksRight;
inline std::atomic<int> peaksLength{0};        // elements in each peak array
inline int dragMode = 0;                       // 0 none, 1 loop start, 2 loop end
inline std::atomic<int> waveWidth{0};          // pixels; set once at start-up
inline int waveHeight = 0;                     // pixels
inline std::unique_ptr<QImage> waveBitmap;     // GUI thread
inline int paused = 0;                         // GUI thread
inline QString timingText;
inline QString currentPath;
inline QString currentFileName;
inline QString currentBaseName;
inline QString trackDurationText;
inline QString tempFilePath;

}  // namespace player

// The editor's own flag: its text changed since it was last saved.
inline bool editorModified = false;

inline MainWindow* mainWindow = nullptr;
inline EditorWindow* editorWindow = nullptr;
inline AboutWindow* aboutWindow = nullptr;
