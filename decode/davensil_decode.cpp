// davensil_decode: the helper process in which outside libraries decode found bytes.
//
//   davensil_decode KIND [ARG...]   < the found bytes (a seekable file)   > frames
//
// The program starts one helper per request through RunDecodeHelper (common/uDecodeHelper.h),
// with limits on memory, processor time, open and written files and a watchdog; whatever
// the library does with hostile bytes (crash, endless loop, gigabytes of memory) ends this
// process only. The answer is a sequence of frames (common/uDecodeProtocol.h) closed by "DONE";
// a decoder that cannot read the bytes answers an "ERR " frame (code, message) instead of
// its result frames. Exit status: 0 after an answer, 2 for bad usage.
//
// Adding a decoder (for example pictures through another library):
//  1. Write `bool DecodeSomething(const TDecodeInput& In, TDecodeOutput& Out)` in a new
//     decode/dDecodeSomething.cpp and declare it in decode/dDecoders.h. Read In.Data/In.Size
//     (or open In.Path when the library takes only a path); add result frames with Out.Add
//     (tag, payload built with decodeproto::TFrameWriter); on failure return Out.Fail(
//     DecodeErrorUnreadable, "why"). Catch nothing: std::bad_alloc under the memory limit is
//     answered here as DecodeErrorMemory, and a crash is the program's to report.
//  2. Add a line {"kind", DecodeSomething} to kDecoders below.
//  3. Add the library to the davensil_decode target in decode/CMakeLists.txt (the program
//     itself need not link it any more).
//  4. In the program, call RunDecodeHelper("kind", bytes, size, args, limits) (from a
//     worker thread started by RunOffGuiThread, gui/uOffThread.h, or with a
//     ShouldStop that handles events), check Status == dsOk and read the frames with
//     decodeproto::TFrameReader. Anything else shows the file's icon.
//
// Before any decoding the helper fences itself in (dFence.h): from then on it reads its bytes
// and the libraries' files, writes its answer and does nothing else: no socket, no file
// written, made or removed, no other process looked into, no process, no program, no
// capability, and (where the kernel has Landlock) no file read outside the libraries'
// folders. Only a kind marked Threads below, whose library starts threads of its own, may
// start threads (the others also run under a process limit of nil). A helper whose fence the
// system refused decodes nothing.
// Pictures travel as an "IMAG" frame: u32 width, u32 height, then width x height 32-bit
// pixels 0xAARRGGBB in host order, rows top to bottom (QImage::Format_ARGB32).
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "common/uDecodeHelper.h"
#include "decode/dDecoders.h"
#include "decode/dFence.h"

namespace {

struct TDecoderEntry {
    const char* Kind;
    TDecoder Decode;
    bool Threads = false;  // its library starts threads (the program allows them for this kind)
    bool ScopeSignals = true;  // Landlock's signal scope, where the kernel has it (dFence.h)
};
const TDecoderEntry kDecoders[] = {
    {"xls", DecodeXlsWorkbook},
    {"picture", DecodeForeignPictureRequest},
    {"picture-threads", DecodeThreadedPictureRequest, true},
    {"midi", DecodeMidiRequest},
    {"raw", DecodeCameraRaw},
    {"ole", DecodeCompoundFile},
    // The fence's probe (dFence.h), for its test.
    {"fence-probe", ProbeDecodeFence},
    {"fence-probe-threads", ProbeDecodeFence, true},
#ifdef DAVENSIL_DECODE_TESTING
    // Only in the test build of the helper (decode/CMakeLists.txt), which the program's
    // tests run: the probe behind the system-call filter without Landlock's signal scope,
    // and a hostile helper for the tests of the program's side (dHostileHelper.cpp).
    {"fence-probe-unscoped", ProbeDecodeFence, false, false},
    {"hang", HangForever},
    {"flood", FloodWithEmptyFrames},
#endif
};

bool WriteAll(const char* P, size_t N) {
    while (N > 0) {
        const ssize_t w = ::write(1, P, N);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        P += w;
        N -= size_t(w);
    }
    return true;
}

bool WriteFrame(uint32_t Tag, const std::string& Payload) {
    const std::string h = decodeproto::FrameHeader(Tag, Payload.size());
    return WriteAll(h.data(), h.size()) && WriteAll(Payload.data(), Payload.size());
}

int Answer(const TDecodeOutput& Out) {
    for (const decodeproto::TFrame& f : Out.Frames)
        if (!WriteFrame(f.Tag, f.Payload)) return 1;
    return WriteFrame(decodeproto::TagDone, std::string()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: davensil_decode KIND [ARG...] < BYTES\n");
        return 2;
    }
    const std::string_view kind = argv[1];
    const TDecoderEntry* entry = nullptr;
    for (const TDecoderEntry& e : kDecoders)
        if (kind == e.Kind) entry = &e;
    TDecodeOutput out;
    if (!entry) {
        out.Fail(DecodeErrorUsage, "unknown kind");
        return Answer(out) == 0 ? 2 : 1;
    }
    if (!PutUpDecodeFence(entry->Threads, entry->ScopeSignals)) {
        out.Fail(DecodeErrorUsage, "the system refused the fence the helper decodes in");
        return Answer(out) == 0 ? 2 : 1;
    }
    TDecodeInput in;
    in.Path = "/proc/self/fd/0";
    for (int i = 2; i < argc; ++i) in.Args.emplace_back(argv[i]);
    struct stat st {};
    if (::fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.Fail(DecodeErrorUsage, "the bytes must come as a file on the standard input");
        return Answer(out) == 0 ? 2 : 1;
    }
    in.Size = size_t(st.st_size);
    void* map = nullptr;
    if (in.Size > 0) {
        map = ::mmap(nullptr, in.Size, PROT_READ, MAP_PRIVATE, 0, 0);
        if (map == MAP_FAILED) {
            out.Fail(DecodeErrorMemory, "the bytes cannot be mapped");
            return Answer(out);
        }
        in.Data = static_cast<const uint8_t*>(map);
    }
#ifdef DAVENSIL_DECODE_TESTING
    // The test build only: a helper whose decoder hostile bytes took over, for the tests of
    // the program's side of a kind. DAVENSIL_DECODE_TEST_HOSTILE says "KIND:crash" (it dies
    // on a fault), "KIND:hang" (it answers nothing and never ends) or "KIND:huge" (it answers
    // a picture larger than any box asked for).
    if (const char* hostile = std::getenv("DAVENSIL_DECODE_TEST_HOSTILE")) {
        const std::string_view h = hostile;
        if (h == std::string(kind) + ":crash") {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
        if (h == std::string(kind) + ":hang") HangForever(in, out);
        if (h == std::string(kind) + ":huge") {
            AnswerHugePicture(in, out);
            return Answer(out);
        }
    }
#endif
    try {
        entry->Decode(in, out);
    } catch (const std::bad_alloc&) {
        out.Fail(DecodeErrorMemory, "out of memory");
    }
    return Answer(out);
}
