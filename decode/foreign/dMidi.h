// MIDI songs as sound: FluidSynth plays a Standard MIDI File with a General MIDI sound font
// into a WAV file in memory, which the multimedia previewer then plays and measures like any
// other sound file. Plain C++ without Qt, so that it can run in the decoding helper process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/uMidiLimits.h"

// A Standard MIDI File ("MThd"), also inside a RIFF "RMID" file.
bool IsMidiSong(const uint8_t* Data, size_t Size);

// The General MIDI sound font the songs are played with; empty when none is installed.
std::string MidiSoundFont();

// Plays the song into Wave (a 16-bit stereo WAV file at MidiSampleRate). Stop, when given,
// is tested between blocks. False (with Why) for bytes that are no song, a song without a
// single note, a missing sound font or a stop.
bool RenderMidiToWave(const uint8_t* Data, size_t Size, std::vector<uint8_t>& Wave, std::string& Why,
                      const std::atomic<bool>* Stop = nullptr, int MaxSeconds = MaxMidiSeconds);

// The length of the song from its events and tempo changes, without playing it: the time of
// the last event of its longest track, at most MaxMidiSeconds. False when the bytes hold no
// song or no track.
bool MidiSongMilliseconds(const uint8_t* Data, size_t Size, uint64_t& Milliseconds);
