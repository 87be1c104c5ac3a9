// MIDI songs through FluidSynth (see dMidi.h).
#include "decode/foreign/dMidi.h"

#include <fluidsynth.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

uint32_t Le32(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24; }

// The Standard MIDI File inside the bytes: the bytes themselves, or the "data" chunk of a
// RIFF "RMID" file; empty when there is none.
std::pair<const uint8_t*, size_t> Song(const uint8_t* Data, size_t Size) {
    if (!Data) return {nullptr, 0};
    // 14 bytes are the chunk's name and length and the six bytes of header fields, so callers may
    // read up to song[13] unchecked.
    if (Size >= 14 && std::memcmp(Data, "MThd", 4) == 0) return {Data, Size};
    if (Size >= 20 && std::memcmp(Data, "RIFF", 4) == 0 && std::memcmp(Data + 8, "RMID", 4) == 0) {
        size_t at = 12;
        while (at + 8 <= Size) {
            const size_t length = Le32(Data + at + 4);
            if (std::memcmp(Data + at, "data", 4) == 0) {
                // A chunk that claims more than the file holds is cut to what is there, so a
                // truncated song can still be tried.
                const size_t n = std::min(length, Size - at - 8);
                if (n >= 14 && std::memcmp(Data + at + 8, "MThd", 4) == 0) return {Data + at + 8, n};
                break;
            }
            // Checked before the step, so that a false length cannot carry the position far past
            // the end.
            if (length > Size - at - 8) break;
            // RIFF chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
            at += 8 + length + (length & 1);
        }
    }
    return {nullptr, 0};
}

void Put16(std::vector<uint8_t>& W, size_t At, uint16_t V) {
    W[At] = uint8_t(V);
    W[At + 1] = uint8_t(V >> 8);
}
void Put32(std::vector<uint8_t>& W, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) W[At + size_t(i)] = uint8_t(V >> (8 * i));
}

// The 44-byte header of a 16-bit stereo PCM WAV file holding DataBytes of samples.
void WriteWaveHeader(std::vector<uint8_t>& W, uint32_t DataBytes) {
    // W must already hold the 44 bytes, as they are written in place.
    std::memcpy(W.data(), "RIFF", 4);
    // The RIFF length leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    Put32(W, 4, 36 + DataBytes);
    std::memcpy(W.data() + 8, "WAVEfmt ", 8);
    Put32(W, 16, 16);
    Put16(W, 20, 1);  // PCM
    Put16(W, 22, 2);
    Put32(W, 24, MidiSampleRate);
    // Bytes a second: two channels of two bytes make 4 a frame, which is also the block size
    // below.
    Put32(W, 28, MidiSampleRate * 4);
    Put16(W, 32, 4);
    Put16(W, 34, 16);
    std::memcpy(W.data() + 36, "data", 4);
    Put32(W, 40, DataBytes);
}

bool Fail(std::string& Why, const char* Text) {
    Why = Text;
    return false;
}

}  // namespace

bool IsMidiSong(const uint8_t* Data, size_t Size) { return Song(Data, Size).first != nullptr; }

namespace {
uint32_t Be32(const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }

// A variable-length quantity of at most four bytes at At, within End; false past it.
bool ReadQuantity(const uint8_t* Data, size_t& At, size_t End, uint32_t& Value) {
    Value = 0;
    for (int i = 0; i < 4; ++i) {
        if (At >= End) return false;
        const uint8_t b = Data[At++];
        // Seven bits a byte, highest first, the top bit saying that more follow: 0x81 0x48 gives 1
        // * 128 + 72 = 200.
        Value = Value << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}
}  // namespace

// Walks the events of each track without playing them, noting the tempo changes and the latest
// tick, then turns ticks into time. Damage inside a track ends only that track's walk, and the
// ticks counted so far still stand; false is for a bad header or a song with no track.
bool MidiSongMilliseconds(const uint8_t* Data, size_t Size, uint64_t& Milliseconds) {
    Milliseconds = 0;
    const auto [song, songSize] = Song(Data, Size);
    if (!song) return false;
    const uint32_t headerLength = Be32(song + 4);
    // Song found at least 14 bytes, so the subtraction cannot wrap, and the first chunk starts
    // within the song.
    if (headerLength < 6 || headerLength > songSize - 8) return false;
    const uint16_t division = uint16_t(song[12] << 8 | song[13]);
    if (division == 0) return false;
    std::vector<std::pair<uint64_t, uint32_t>> tempos;  // (tick, microseconds a quarter note)
    uint64_t endTick = 0;
    bool tracks = false;
    size_t pos = 8 + size_t(headerLength);
    while (songSize - pos >= 8 && pos <= songSize) {
        // Cutting the length to the bytes left keeps pos at or below songSize, on which the
        // unsigned subtractions here rely.
        const size_t length = std::min<size_t>(Be32(song + pos + 4), songSize - pos - 8);
        const size_t start = pos + 8, end = start + length;
        if (std::memcmp(song + pos, "MTrk", 4) == 0) {
            tracks = true;
            uint64_t tick = 0;
            uint8_t running = 0;
            size_t at = start;
            while (at < end) {
                uint32_t delta = 0;
                if (!ReadQuantity(song, at, end, delta) || at >= end) break;
                tick += delta;
                uint8_t status = song[at];
                if (status & 0x80) ++at;
                else if (running) status = running;
                else break;
                if (status == 0xFF) {
                    if (at >= end) break;
                    const uint8_t type = song[at++];
                    uint32_t n = 0;
                    if (!ReadQuantity(song, at, end, n) || n > end - at) break;
                    // Three bytes, highest first: 07 A1 20 is 500000 microseconds a quarter note.
                    if (type == 0x51 && n == 3) tempos.emplace_back(tick, uint32_t(song[at]) << 16 | uint32_t(song[at + 1]) << 8 | song[at + 2]);
                    at += n;
                    if (type == 0x2F) break;  // the end of the track
                } else if (status == 0xF0 || status == 0xF7) {
                    uint32_t n = 0;
                    if (!ReadQuantity(song, at, end, n) || n > end - at) break;
                    at += n;
                    running = 0;
                } else if (status >= 0xF0) {
                    break;  // no system message of another kind belongs in a file
                } else {
                    running = status;
                    // Program change and channel pressure carry one data byte, the other channel
                    // messages two. This may step past end, which the loop's condition catches
                    // before the next read.
                    at += (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
                }
            }
            // Tracks are taken as sounding together, so the longest one sets the length and they
            // are not added up.
            endTick = std::max(endTick, tick);
        }
        pos = end;
    }
    if (!tracks) return false;
    double seconds = 0;
    if (division & 0x8000) {
        // Time code: frames a second (negative) and ticks a frame.
        const int fps = -int(int8_t(division >> 8)), perFrame = division & 0xFF;
        if (fps <= 0 || perFrame <= 0) return false;
        seconds = double(endTick) / (double(fps) * perFrame);
    } else {
        // Tempo changes of all tracks share one timeline. The stable sort keeps file order within
        // a tick, so the last one read there wins.
        std::stable_sort(tempos.begin(), tempos.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
        double micro = 0;
        uint64_t last = 0;
        uint32_t tempo = 500000;  // 120 beats a minute until a tempo is set
        for (const auto& [tick, value] : tempos) {
            if (tick >= endTick) break;
            // Each stretch is charged at the tempo before the change. With division 480, 960 ticks
            // at 500000 and 960 more at 250000 give 1000000 + 500000 microseconds, 1.5 seconds.
            micro += double(tick - last) * tempo / division;
            last = tick;
            tempo = value;
        }
        micro += double(endTick - last) * tempo / division;
        seconds = micro / 1e6;
    }
    // Capped before the conversion, so that a huge tick count cannot overflow the integer.
    Milliseconds = uint64_t(std::min(seconds, double(MaxMidiSeconds)) * 1000.0);
    return true;
}

// Returns the first of these paths that is a regular file, so their order is the preference; empty
// when none is there.
std::string MidiSoundFont() {
    for (const char* f : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                          "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/soundfonts/default.sf2"}) {
        struct stat st {};
        if (::stat(f, &st) == 0 && S_ISREG(st.st_mode)) return f;
    }
    return {};
}

// Plays the song into memory block by block, until it ends, the time limit is reached or Stop is
// set. Wave holds a whole WAV file on true and is empty on false.
bool RenderMidiToWave(const uint8_t* Data, size_t Size, std::vector<uint8_t>& Wave, std::string& Why,
                      const std::atomic<bool>* Stop, int MaxSeconds) {
    Wave.clear();
    const auto [song, songSize] = Song(Data, Size);
    if (!song) return Fail(Why, "not a MIDI song");
    const std::string font = MidiSoundFont();
    if (font.empty()) return Fail(Why, "no General MIDI sound font is installed");
    static std::once_flag quiet;
    // The log functions belong to the whole process, so they are silenced once, before the first
    // FluidSynth object is made.
    std::call_once(quiet, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
    });

    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return Fail(Why, "FluidSynth did not start");
    // The player follows the samples written, not a clock, so a song renders as fast as the
    // synthesizer runs.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_settings_setnum(settings, "synth.sample-rate", MidiSampleRate);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    // A null player stands for either object failing, so one test below covers both.
    fluid_player_t* player = synth ? new_fluid_player(synth) : nullptr;
    bool ok = false;
    if (!player) {
        Why = "FluidSynth did not start";
    } else if (fluid_synth_sfload(synth, font.c_str(), 1) == FLUID_FAILED) {
        Why = "the sound font did not load";
    } else if (fluid_player_add_mem(player, song, songSize) != FLUID_OK || fluid_player_play(player) != FLUID_OK) {
        Why = "damaged MIDI song";
    } else {
        constexpr int Block = 1024;
        // The limit is tested before each block, so the result may run over it by less than one
        // block.
        const size_t maxFrames = size_t(std::clamp(MaxSeconds, 1, MaxMidiSeconds)) * MidiSampleRate;
        // Room for the header, which is written last because the number of samples is not known
        // until then.
        Wave.assign(44, 0);
        size_t frames = 0;
        bool stopped = false;
        // The song ends with its last event and the notes that still sound then (the player
        // itself goes on for some seconds of silence).
        const size_t tail = size_t(MidiSampleRate) * 2;
        size_t endFrame = 0;
        while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING && frames < maxFrames) {
            const int total = fluid_player_get_total_ticks(player);
            // Remembers the frame at which the last tick was reached; from there the notes get up
            // to two seconds to fade.
            if (endFrame == 0 && total > 0 && fluid_player_get_current_tick(player) >= total) endFrame = frames;
            if (endFrame > 0 && (fluid_synth_get_active_voice_count(synth) == 0 || frames >= endFrame + tail)) break;
            if (Stop && Stop->load()) {
                stopped = true;
                break;
            }
            const size_t at = Wave.size();
            Wave.resize(at + size_t(Block) * 4);
            // Both channels go to one buffer, left from sample 0 and right from sample 1, each in
            // steps of 2, which interleaves them as WAV needs.
            if (fluid_synth_write_s16(synth, Block, Wave.data() + at, 0, 2, Wave.data() + at, 1, 2) != FLUID_OK) break;
            frames += Block;
        }
        // A song the player could not read ends at once, with nothing heard.
        if (stopped) Why = "stopped";
        else if (frames == 0 || fluid_player_get_total_ticks(player) <= 0) Why = "damaged MIDI song";
        else {
            WriteWaveHeader(Wave, uint32_t(frames * 4));
            ok = true;
        }
        fluid_player_stop(player);
    }
    // Taken down in the reverse order of making: the player uses the synthesizer, which uses the
    // settings.
    if (player) delete_fluid_player(player);
    if (synth) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    if (!ok) Wave.clear();
    return ok;
}
