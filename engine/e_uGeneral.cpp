/*
 * Holds the engine's shared state and the small helpers its parsers call. The run flags and the
 * count of file reads are atomics, and together they decide whether the drive list may change. The
 * callable slots, the busy flags and the partition-recovery settings are plain globals that start
 * out empty or false. The byte routines and the LZNT1 wrappers keep no state: bad input gives zero
 * or an empty vector, never an exception of their own.
 */
#include "engine/e_uGeneral.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "common/uFunctions.h"
#include "common/uMessagesHold.h"
#include "engine/e_uDrives.h"
#include "platform/pCodePage.h"
#include "platform/pDevices.h"
#include "platform/pLZNT1.h"
#include "platform/pReadFaults.h"
#include "engine/e_uFailures.h"

std::atomic<bool> IsAnalysing{false};
std::atomic<bool> IsRecovering{false};
std::atomic<int> FileReadsRunning{0};

bool DriveListChangesHeld() { return IsAnalysing || IsRecovering || FileReadsRunning.load() > 0; }

namespace {
thread_local int ThreadFileReads = 0;
}

TFileReadRunning::TFileReadRunning() {
    ++ThreadFileReads;
    ++FileReadsRunning;
}

TFileReadRunning::~TFileReadRunning() {
    --ThreadFileReads;
    --FileReadsRunning;
}

// Takes this thread's reads out of the shared count but leaves the thread's own count alone. The
// number returned must go to TakeBackThisThreadsFileReads exactly once, or DriveListChangesHeld
// stays wrong for good.
int LendThisThreadsFileReads() {
    FileReadsRunning -= ThreadFileReads;
    return ThreadFileReads;
}

void TakeBackThisThreadsFileReads(int Reads) { FileReadsRunning += Reads; }
std::atomic<bool> IsSearching{false};

bool IsAnyRunFlagSet() { return IsAnalysing || IsRecovering || IsSearching; }

bool IsNT = true;
uint8_t OSVersionCode = 0;

bool PartRecMode = false;
TPartRecAnalyseInfo PartRecAnalyseInfo;

std::function<void(int, bool)> OnAnalysingStatusChanged;
TProgressOnProgressChanged OnAnalyseProgress;
std::function<void(int64_t)> OnSaveBytesProgress;
TProgressOnProgressChanged OnSaveProgress;
TProgressOnProgressChanged OnUFCFProgress;

bool FolderTreeBusy = false;
bool FileListBusy = false;

uint8_t GetOSVersionCode(bool queryOk, uint32_t major, uint32_t minor, bool ntPlatform) {
    if (!queryOk) return 0;
    switch (major) {
        case 0: case 1: case 2: return 0;
        case 3: return 4;
        case 4:
            if (minor == 0) return ntPlatform ? 5 : 1;
            if (minor == 10) return 2;
            if (minor == 90) return 3;
            return 0;
        case 5:
            return minor <= 2 ? uint8_t(6 + minor) : 0;
        case 6:
            // Version 6.1 gives 9 + 1 = 10; minors above 2 share code 12 with every later major
            // version.
            return minor <= 2 ? uint8_t(9 + minor) : 12;
        default:
            return 12;
    }
}

bool IsWindowsNT() {
    // Linux counts as the newest family: the code of "7 and above".
    OSVersionCode = GetOSVersionCode(true, 10, 0, true);
    ProcessMessages();
    return true;
}

bool IsPartRecFullAnalyse() { return PartRecMode && PartRecAnalyseInfo.FullAnalyse; }

bool LoadCompressionFunctions() {
    ProcessMessages();
    return true;
}

std::vector<uint8_t> CompressBlock(const void* Buffer, int Size) {
    if (!Buffer || Size <= 0) return {};
    std::vector<uint8_t> out = davensil::lznt1::Compress(static_cast<const uint8_t*>(Buffer), size_t(Size));
    // A block that did not shrink is reported as empty, the same answer as for bad input.
    if (out.empty() || out.size() >= size_t(Size)) return {};
    return out;
}

std::vector<uint8_t> DecompressBlock(const void* Buffer, int Size) {
    if (!Buffer || Size <= 0) return {};
    std::vector<uint8_t> out(65536);
    const int64_t n = davensil::lznt1::Decompress(static_cast<const uint8_t*>(Buffer), size_t(Size), out.data(), out.size());
    if (n <= 0) return {};
    out.resize(size_t(n));
    return out;
}

// ---------------------------------------------------------------------------
// Byte routines

uint64_t ReadUnsignedLE(std::span<const uint8_t> Data, int64_t Index, int64_t Count) {
    // Count is compared with what is left after Index, not added to Index, so huge values cannot
    // overflow the test.
    if (Count <= 0 || Index < 0 || Index > int64_t(Data.size()) || Count > int64_t(Data.size()) - Index) return 0;
    uint64_t v = 0;
    for (int64_t i = 0; i < Count && i < 8; ++i) v |= uint64_t(Data[size_t(Index + i)]) << (8 * i);
    return v;
}

int64_t ReadSignedLE(std::span<const uint8_t> Data, int64_t Index, int64_t Count) {
    if (Count <= 0 || Index < 0 || Index > int64_t(Data.size()) || Count > int64_t(Data.size()) - Index) return 0;
    uint64_t v = ReadUnsignedLE(Data, Index, Count);
    // Fills the bytes above Count with ones when the top bit read is set: FE FF with Count 2 gives
    // 0xFFFE, then -2. With Count 8 nothing is left to fill, and a shift by 64 would be undefined.
    if (Count < 8 && (Data[size_t(Index + Count - 1)] & 0x80)) v |= ~uint64_t(0) << (8 * Count);
    return static_cast<int64_t>(v);
}

void WriteUnsignedLE(std::span<uint8_t> Data, int64_t Index, int64_t Count, int64_t Value) {
    if (Count <= 0 || Index < 0 || Index > int64_t(Data.size()) || Count > int64_t(Data.size()) - Index) return;
    const uint64_t v = static_cast<uint64_t>(Value);
    for (int64_t i = 0; i < Count; ++i) Data[size_t(Index + i)] = i < 8 ? uint8_t(v >> (8 * i)) : 0;
}

uint32_t GetFAT12Value(uint8_t Low, uint8_t High, bool Even) {
    // Two 12-bit entries share three bytes. Low 0x34 and High 0x12 give 0x234 for an even entry
    // and 0x123 for an odd one.
    return Even ? ((uint32_t(High) * 256u + Low) & 0xFFFu) : ((uint32_t(High) * 16u + Low / 16u) & 0xFFFu);
}

std::string OemCharToAnsi(uint8_t C) { return davensil::platform::Cp437ToUtf8(C); }
