// The player's audio engine: channels opened from files, played through the default output
// device or read block by block for the waveform. Every function may be called from any
// thread (GUI, scan threads, and sync callbacks on the mixer thread) unless it says otherwise.
// Units: positions and lengths are bytes of 16-bit PCM in the channel's own sample rate and
// channel count; music modules are rendered at 44,100 Hz stereo. Handles are never 0; a call
// that fails returns 0 (or all ones, or false) and leaves a code that errorCode() returns.
#pragma once

#include <cstdint>

namespace engine {

// The high word of version() is what callers check.
constexpr std::uint32_t kVersion = 0x0204;

// Error codes returned by errorCode() (kept per thread).
constexpr int kOk = 0;
constexpr int kErrorMemory = 1;
constexpr int kErrorFileOpen = 2;      // the file could not be opened or read
constexpr int kErrorDriver = 3;        // no usable audio driver
constexpr int kErrorHandle = 5;        // not a valid channel or sync handle
constexpr int kErrorFormat = 6;        // sample format not supported
constexpr int kErrorPosition = 7;      // position outside the channel
constexpr int kErrorInit = 8;          // init() has not succeeded
constexpr int kErrorStart = 9;         // the output could not be started
constexpr int kErrorAlready = 14;      // already initialised / already in that state
constexpr int kErrorNotAudio = 17;
constexpr int kErrorIllegalType = 19;
constexpr int kErrorIllegalParam = 20;
constexpr int kErrorDevice = 23;       // the output device could not be opened
constexpr int kErrorNotPlaying = 24;   // the channel is not playing
constexpr int kErrorNotAvailable = 37;
constexpr int kErrorDecode = 38;       // decoding channels cannot be played
constexpr int kErrorFileFormat = 41;   // unsupported or unrecognised file format
constexpr int kErrorEnded = 45;        // no data left
constexpr int kErrorUnknown = -1;

// Flags of streamCreateFile() and musicLoad().
constexpr std::uint32_t kStreamDecode = 0x200000;  // read block by block; cannot be played
constexpr std::uint32_t kMusicDecode = kStreamDecode;
constexpr std::uint32_t kMusicRamps = 0x400;
constexpr std::uint32_t kMusicPosReset = 0x8000;
constexpr std::uint32_t kMusicPrescan = 0x20000;

// Position mode: the only one, bytes.
constexpr std::uint32_t kPosByte = 0;

// States returned by channelIsActive().
constexpr std::uint32_t kActiveStopped = 0;
constexpr std::uint32_t kActivePlaying = 1;
constexpr std::uint32_t kActiveStalled = 2;
constexpr std::uint32_t kActivePaused = 3;

// Sync types of channelSetSync(); kSyncMixTime is or-ed in.
constexpr std::uint32_t kSyncPos = 0;
constexpr std::uint32_t kSyncEnd = 2;
constexpr std::uint32_t kSyncMixTime = 0x40000000;

// Sync callback. Mix-time syncs run on the mixer thread at the exact frame; the callback may
// call channelSetPosition on its channel (a gapless jump) and must not block.
using SyncProc = void (*)(std::uint32_t sync, std::uint32_t channel, std::uint32_t data, void* user);

std::uint32_t version();

// Opens the default output device (device -1) at `freq` Hz stereo. False with
// kErrorDevice when no device opens. GUI thread.
bool init(int device, std::uint32_t freq, std::uint32_t flags, void* win, void* clsid);
// Stops and frees every channel and closes the device. GUI thread.
bool shutdown();
int errorCode();

// Opens an MP1/MP2/MP3, Ogg Vorbis, WAV or AIFF file (format told by content). Modules fail
// with kErrorFileFormat. `mem` must be false; offset and length must be 0.
std::uint32_t streamCreateFile(bool mem, const void* file, std::uint64_t offset, std::uint64_t length,
                               std::uint32_t flags);
// Opens a MO3, IT, XM, S3M, MTM, MOD or UMX module, rendered at 44,100 Hz stereo.
std::uint32_t musicLoad(bool mem, const void* file, std::uint64_t offset, std::uint32_t length, std::uint32_t flags,
                        std::uint32_t freq);
// Frees any channel, stream or music.
bool streamFree(std::uint32_t handle);
bool musicFree(std::uint32_t handle);

// All ones on failure.
std::uint64_t channelGetLength(std::uint32_t handle, std::uint32_t mode);
// Negative on failure.
double channelBytesToSeconds(std::uint32_t handle, std::uint64_t pos);
std::uint64_t channelSecondsToBytes(std::uint32_t handle, double pos);

// `restart` false resumes from the current position.
bool channelPlay(std::uint32_t handle, bool restart);
// True only when the channel was playing.
bool channelPause(std::uint32_t handle);
// Stops and keeps the position.
bool channelStop(std::uint32_t handle);
std::uint32_t channelIsActive(std::uint32_t handle);

// Of a playing channel: the position being heard. Of a decoding channel: the decoding position.
std::uint64_t channelGetPosition(std::uint32_t handle, std::uint32_t mode);
// True for 0 to the length inclusive. May be called from a sync callback (gapless jump).
bool channelSetPosition(std::uint32_t handle, std::uint64_t pos, std::uint32_t mode);

// Decoding channels only: consumes the next 20 ms and returns the peaks (0..32768), left in
// the low 16 bits and right in the high 16 bits; all ones on failure or when no data is left.
std::uint32_t channelGetLevel(std::uint32_t handle);

// 0 on failure.
std::uint32_t channelSetSync(std::uint32_t handle, std::uint32_t type, std::uint64_t param, SyncProc proc,
                             void* user);
bool channelRemoveSync(std::uint32_t handle, std::uint32_t sync);

// Master volume of the whole output, 0.0 to 1.0.
bool setVolume(float volume);
float volume();

}  // namespace engine
