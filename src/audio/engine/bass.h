// The player's audio engine: channels opened from files, played through the default output
// device or read block by block for the waveform. Every function may be called from any
// thread (GUI, scan threads, and sync callbacks on the mixer thread) unless it says otherwise.
// Units: positions and lengths are bytes of 16-bit PCM in the channel's own sample rate and
// channel count; music modules are rendered at 44,100 Hz stereo.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using BOOL = int;
using HSTREAM = DWORD;
using HMUSIC = DWORD;
using HCHANNEL = DWORD;
using HSYNC = DWORD;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Version reported by BASS_GetVersion: the high word is what callers check.
constexpr DWORD BASSVERSION = 0x0204;

// Error codes returned by BASS_ErrorGetCode (kept per thread).
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_MEM = 1;
constexpr int BASS_ERROR_FILEOPEN = 2;   // the file could not be opened or read
constexpr int BASS_ERROR_DRIVER = 3;     // no usable audio driver
constexpr int BASS_ERROR_HANDLE = 5;     // not a valid channel or sync handle
constexpr int BASS_ERROR_FORMAT = 6;     // sample format not supported
constexpr int BASS_ERROR_POSITION = 7;   // position outside the channel
constexpr int BASS_ERROR_INIT = 8;       // BASS_Init has not succeeded
constexpr int BASS_ERROR_START = 9;
constexpr int BASS_ERROR_ALREADY = 14;   // already initialised / already in that state
constexpr int BASS_ERROR_NOTAUDIO = 17;
constexpr int BASS_ERROR_ILLTYPE = 19;
constexpr int BASS_ERROR_ILLPARAM = 20;
constexpr int BASS_ERROR_DEVICE = 23;    // the output device could not be opened
constexpr int BASS_ERROR_NOPLAY = 24;    // the channel is not playing
constexpr int BASS_ERROR_NOTAVAIL = 37;
constexpr int BASS_ERROR_DECODE = 38;    // decoding channels cannot be played
constexpr int BASS_ERROR_FILEFORM = 41;  // unsupported or unrecognised file format
constexpr int BASS_ERROR_ENDED = 45;     // no data left
constexpr int BASS_ERROR_UNKNOWN = -1;

// Flags.
constexpr DWORD BASS_STREAM_DECODE = 0x200000;
constexpr DWORD BASS_MUSIC_DECODE = BASS_STREAM_DECODE;
constexpr DWORD BASS_MUSIC_RAMPS = 0x400;
constexpr DWORD BASS_MUSIC_POSRESET = 0x8000;
constexpr DWORD BASS_MUSIC_PRESCAN = 0x20000;

constexpr DWORD BASS_POS_BYTE = 0;

constexpr DWORD BASS_ACTIVE_STOPPED = 0;
constexpr DWORD BASS_ACTIVE_PLAYING = 1;
constexpr DWORD BASS_ACTIVE_STALLED = 2;
constexpr DWORD BASS_ACTIVE_PAUSED = 3;

constexpr DWORD BASS_SYNC_POS = 0;
constexpr DWORD BASS_SYNC_END = 2;
constexpr DWORD BASS_SYNC_MIXTIME = 0x40000000;

// Sync callback. Mix-time syncs run on the mixer thread at the exact frame; the callback may
// call BASS_ChannelSetPosition on its channel (a gapless jump) and must not block.
using SYNCPROC = void (*)(HSYNC handle, DWORD channel, DWORD data, void* user);

DWORD BASS_GetVersion();

// Opens the default output device (device -1) at `freq` Hz stereo. FALSE with
// BASS_ERROR_DEVICE when no device opens. GUI thread.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, void* clsid);
// Stops and frees every channel and closes the device. GUI thread.
BOOL BASS_Free();
int BASS_ErrorGetCode();

// Opens an MP1/MP2/MP3, Ogg Vorbis, WAV or AIFF file (format told by content). Modules fail
// with BASS_ERROR_FILEFORM. `mem` must be FALSE; offset and length must be 0.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
// Opens a MO3, IT, XM, S3M, MTM, MOD or UMX module, rendered at 44,100 Hz stereo.
HMUSIC BASS_MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags, DWORD freq);
// Frees any channel, stream or music.
BOOL BASS_StreamFree(HSTREAM handle);
BOOL BASS_MusicFree(HMUSIC handle);

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);

// Of a playing channel: the position being heard. Of a decoding channel: the decoding position.
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
// TRUE for 0 to the length inclusive. May be called from a sync callback (gapless jump).
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);

// Decoding channels only: consumes the next 20 ms and returns the peaks (0..32768), left in
// the low word and right in the high word; all ones on failure or when no data is left.
DWORD BASS_ChannelGetLevel(DWORD handle);

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);

// Master volume of the whole output, 0.0 to 1.0.
BOOL BASS_SetVolume(float volume);
float BASS_GetVolume();
