// The player's shared state: module-wide variables that every part of the main window, the
// scan threads and the loop callback read and write by name. Values touched by more than one
// thread are atomic; the rest belong to the GUI thread.
#pragma once

#include "bass.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class TForm1;
class TForm2;
class TForm3;

namespace player {

inline DWORD PlayChannel = 0;                  // GUI thread
inline DWORD ScanChannel = 0;                  // GUI thread
inline std::atomic<std::uint32_t> LoopStart{0};  // written by the GUI, read by the loop callback
inline std::uint32_t LoopEnd = 0;              // GUI thread
inline HSYNC LoopSyncHandle = 0;               // GUI thread
inline std::atomic<bool> StopScan{false};      // set once at close; polled by scans
inline std::atomic<std::uint32_t> BytesPerPixel{0};  // written by the GUI, read by scans
// One element per waveform column; written by the scan thread, drawn by the GUI.
inline std::unique_ptr<std::atomic<std::int16_t>[]> PeaksLeft;
inline std::unique_ptr<std::atomic<std::int16_t>[]> PeaksRight;
inline std::atomic<int> PeaksLength{0};        // elements in each peak array
inline int DragMode = 0;                       // 0 none, 1 loop start, 2 loop end
inline std::atomic<int> WaveWidth{0};          // pixels; set once at start-up
inline int WaveHeight = 0;                     // pixels
inline std::unique_ptr<QImage> WaveBitmap;     // GUI thread
inline int Paused = 0;                         // GUI thread
inline QString TimingText;
inline QString CurrentPath;
inline QString CurrentFileName;
inline QString CurrentBaseName;
inline QString TrackDurationText;
inline QString TempFilePath;

}  // namespace player

// The editor's own flag: its text changed since it was last saved.
inline bool EditorModified = false;

inline TForm1* Form1 = nullptr;
inline TForm2* Form2 = nullptr;
inline TForm3* Form3 = nullptr;
