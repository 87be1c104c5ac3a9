// The version block and icons of a program file (Portable Executable), read by our own
// bounded reader. The resource section is found through the DOS and PE headers; its raw
// bytes are then scanned in 64 KiB windows for the version block and for icon images of
// four known sizes (48 pixels at 32 bits, 32 pixels at 32, 8 and 4 bits). Every offset and
// length read from the file is checked against the bytes present: a damaged or hostile file
// gives fewer findings, never a read outside the data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reads up to Count bytes at Offset into Buffer: the number read, -1 on failure.
using TExeReadFunc = std::function<int64_t(int64_t Offset, void* Buffer, int64_t Count)>;

inline constexpr int ExeVersionKeyCount = 12;
// The keys of the version strings, in the order they are shown.
extern const char* const ExeVersionKeys[ExeVersionKeyCount];

// One icon found in the resource data: a complete one-image icon file in memory.
struct TExeIcon {
    std::vector<uint8_t> IconFile;
    int Size = 0;   // pixels
    int Depth = 0;  // 0: 16 colours, 1: 256 colours, 2: 32 bits per pixel
};

struct TExeScan {
    bool VersionFound = false;                              // the version block's signature was seen
    std::array<std::string, ExeVersionKeyCount> Strings;    // UTF-8; empty when not found
    std::vector<TExeIcon> Icons;                            // in the order found
};

class TExeResourceReader {
public:
    // FileSize is the size of the file the reader reads; Aborted (may be empty) is asked
    // before every read, and a set flag stops the work with what was found so far.
    TExeResourceReader(TExeReadFunc Read, int64_t FileSize, std::function<bool()> Aborted = {});

    // The raw offset and size of the ".rsrc" section; false when there is none.
    bool LocateResources(int64_t& RawOffset, int64_t& RawSize);
    // Scans the raw bytes of the section. Progress (may be empty) gets the scanned fraction.
    void ScanResources(int64_t RawOffset, int64_t RawSize, TExeScan& Result,
                       const std::function<void(double)>& Progress = {});
    // Both steps; false when the file has no resource section.
    bool Read(TExeScan& Result, int64_t MaxSectionSize = 0);

    // The index of the icon to show: the largest, then the deepest, then the first; -1 when none.
    static int ChooseBestIcon(const std::vector<TExeIcon>& Icons);
    // Fills the strings from a version block in memory: the first translation's strings.
    static void ReadVersionStrings(const uint8_t* Block, size_t Length, TExeScan& Result);

private:
    // A byte range through a window of at least 64 KiB; bytes past what was read are absent.
    struct TCache {
        std::vector<uint8_t> Bytes;
        int64_t Start = -1;
    };
    bool ReadCached(TCache& Cache, int64_t Offset, int64_t Count, std::vector<uint8_t>& Out);
    bool CheckVersionAt(int64_t Position, const uint8_t* At, TExeScan& Result);
    bool CheckIconAt(int64_t Position, const uint8_t* At, TExeScan& Result);
    bool IsAborted() const { return FAborted && FAborted(); }

    TExeReadFunc FRead;
    int64_t FFileSize;
    std::function<bool()> FAborted;
};
