// MIDI songs through FluidSynth (see dMidi.h).
#include "decode/foreign/dMidi.h"

#include <fluidsynth.h>

#include <sys/stat.h>

#include <cstring>
#include <mutex>

namespace {

uint32_t Le32(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24; }

// The Standard MIDI File inside the bytes: the bytes themselves, or the "data" chunk of a
// RIFF "RMID" file; empty when there is none.
std::pair<const uint8_t*, size_t> Song(const uint8_t* Data, size_t Size) {
    if (!Data) return {nullptr, 0};
    if (Size >= 14 && std::memcmp(Data, "MThd", 4) == 0) return {Data, Size};
    if (Size >= 20 && std::memcmp(Data, "RIFF", 4) == 0 && std::memcmp(Data + 8, "RMID", 4) == 0) {
        size_t at = 12;
        while (at + 8 <= Size) {
            const size_t length = Le32(Data + at + 4);
            if (std::memcmp(Data + at, "data", 4) == 0) {
                const size_t n = std::min(length, Size - at - 8);
                if (n >= 14 && std::memcmp(Data + at + 8, "MThd", 4) == 0) return {Data + at + 8, n};
                break;
            }
            if (length > Size - at - 8) break;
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
    std::memcpy(W.data(), "RIFF", 4);
    Put32(W, 4, 36 + DataBytes);
    std::memcpy(W.data() + 8, "WAVEfmt ", 8);
    Put32(W, 16, 16);
    Put16(W, 20, 1);  // PCM
    Put16(W, 22, 2);
    Put32(W, 24, MidiSampleRate);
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

std::string MidiSoundFont() {
    for (const char* f : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                          "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/soundfonts/default.sf2"}) {
        struct stat st {};
        if (::stat(f, &st) == 0 && S_ISREG(st.st_mode)) return f;
    }
    return {};
}

bool RenderMidiToWave(const uint8_t* Data, size_t Size, std::vector<uint8_t>& Wave, std::string& Why,
                      const std::atomic<bool>* Stop) {
    Wave.clear();
    const auto [song, songSize] = Song(Data, Size);
    if (!song) return Fail(Why, "not a MIDI song");
    const std::string font = MidiSoundFont();
    if (font.empty()) return Fail(Why, "no General MIDI sound font is installed");
    static std::once_flag quiet;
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
        const size_t maxFrames = size_t(MaxMidiSeconds) * MidiSampleRate;
        Wave.assign(44, 0);
        size_t frames = 0;
        bool stopped = false;
        // The song ends with its last event and the notes that still sound then (the player
        // itself goes on for some seconds of silence).
        const size_t tail = size_t(MidiSampleRate) * 2;
        size_t endFrame = 0;
        while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING && frames < maxFrames) {
            const int total = fluid_player_get_total_ticks(player);
            if (endFrame == 0 && total > 0 && fluid_player_get_current_tick(player) >= total) endFrame = frames;
            if (endFrame > 0 && (fluid_synth_get_active_voice_count(synth) == 0 || frames >= endFrame + tail)) break;
            if (Stop && Stop->load()) {
                stopped = true;
                break;
            }
            const size_t at = Wave.size();
            Wave.resize(at + size_t(Block) * 4);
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
    if (player) delete_fluid_player(player);
    if (synth) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    if (!ok) Wave.clear();
    return ok;
}
