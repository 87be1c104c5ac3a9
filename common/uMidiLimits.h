// The limits of MIDI songs played as sound, shared by the decoding helper, which plays them
// (decode/foreign/dMidi.h), and the program, which bounds the helper's answer by them. Plain
// C++, no Qt.
#pragma once

// Rendered songs are cut at this length (a song that never ends, or claims hours).
inline constexpr int MaxMidiSeconds = 20 * 60;
// The sample rate of a rendered song (16-bit stereo).
inline constexpr int MidiSampleRate = 44100;
