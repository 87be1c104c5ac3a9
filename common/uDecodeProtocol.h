// The framed protocol between the program and its decoding helper `davensil_decode`, shared
// by both sides (plain C++, no Qt).
//
// The program starts one helper per request: `davensil_decode KIND [ARG...]`, the found
// bytes on its standard input (a sealed anonymous memory file, so it may seek, mmap it or
// open it by the path "/proc/self/fd/0"), its standard output a pipe. The helper answers
// with frames and ends; the program reads them until end-of-file. A frame is
//   4 bytes  tag (four ASCII letters, e.g. "BOOK", "SHET", "TEXT", "IMAG", "ERR ")
//   8 bytes  length n of the payload, little-endian
//   n bytes  payload
// and the last frame of a helper that finished is "DONE" (empty). A helper that crashed,
// ran out of its limits or was stopped leaves no "DONE": the program treats the request
// as failed whatever came before. Payloads are written with TFrameWriter and read with
// TFrameReader below (little-endian integers, strings as a 32-bit length and UTF-8 bytes).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace decodeproto {

// The tag of a frame as a 32-bit number ("BOOK" -> 'B' | 'O' << 8 ...).
constexpr uint32_t Tag(const char (&T)[5]) {
    return uint32_t(uint8_t(T[0])) | uint32_t(uint8_t(T[1])) << 8 | uint32_t(uint8_t(T[2])) << 16 |
           uint32_t(uint8_t(T[3])) << 24;
}
inline constexpr uint32_t TagDone = Tag("DONE");
inline constexpr uint32_t TagError = Tag("ERR ");
inline constexpr size_t FrameHeaderSize = 12;

// Builds one payload.
class TFrameWriter {
public:
    void U8(uint8_t V) { FData.push_back(char(V)); }
    void U16(uint16_t V) { Raw(&V, 2); }
    void U32(uint32_t V) { Raw(&V, 4); }
    void U64(uint64_t V) { Raw(&V, 8); }
    void F64(double V) { Raw(&V, 8); }
    void Str(std::string_view S) {
        U32(uint32_t(S.size()));
        FData.append(S.data(), S.size());
    }
    void Bytes(const void* P, size_t N) { FData.append(static_cast<const char*>(P), N); }
    const std::string& Data() const { return FData; }
    std::string& Data() { return FData; }

private:
    // The helper and the program run on the same little-endian machine.
    void Raw(const void* P, size_t N) { FData.append(static_cast<const char*>(P), N); }
    std::string FData;
};

// Reads one payload; every read past its end fails and leaves the reader failed.
class TFrameReader {
public:
    explicit TFrameReader(std::string_view Data) : FData(Data) {}
    bool Ok() const { return FOk; }
    bool AtEnd() const { return FPos >= FData.size(); }
    uint8_t U8() { return Num<uint8_t>(); }
    uint16_t U16() { return Num<uint16_t>(); }
    uint32_t U32() { return Num<uint32_t>(); }
    uint64_t U64() { return Num<uint64_t>(); }
    double F64() { return Num<double>(); }
    std::string Str() {
        const uint32_t n = U32();
        if (!FOk || n > FData.size() - FPos) {
            FOk = false;
            return std::string();
        }
        std::string s(FData.substr(FPos, n));
        FPos += n;
        return s;
    }

private:
    template <typename T> T Num() {
        T v{};
        if (!FOk || sizeof(T) > FData.size() - FPos) {
            FOk = false;
            return v;
        }
        std::memcpy(&v, FData.data() + FPos, sizeof(T));
        FPos += sizeof(T);
        return v;
    }
    std::string_view FData;
    size_t FPos = 0;
    bool FOk = true;
};

// One frame of an answer.
struct TFrame {
    uint32_t Tag = 0;
    std::string Payload;
};

// The 12-byte header of a frame.
inline std::string FrameHeader(uint32_t FrameTag, uint64_t Length) {
    std::string h(FrameHeaderSize, '\0');
    std::memcpy(h.data(), &FrameTag, 4);
    std::memcpy(h.data() + 4, &Length, 8);
    return h;
}

// Cuts a whole answer into frames; false when it ends inside a frame.
inline bool SplitFrames(std::string_view Answer, std::vector<TFrame>& Frames) {
    Frames.clear();
    size_t pos = 0;
    while (pos < Answer.size()) {
        if (Answer.size() - pos < FrameHeaderSize) return false;
        TFrame f;
        uint64_t n = 0;
        std::memcpy(&f.Tag, Answer.data() + pos, 4);
        std::memcpy(&n, Answer.data() + pos + 4, 8);
        pos += FrameHeaderSize;
        if (n > Answer.size() - pos) return false;
        f.Payload.assign(Answer.substr(pos, size_t(n)));
        pos += size_t(n);
        Frames.push_back(std::move(f));
    }
    return true;
}

}  // namespace decodeproto
