// One found file as a random-access byte source over the preview link. Every outside
// library that decodes a found file (Qt's image readers, libtiff, FFmpeg,
// libarchive, poppler, libisofs) reads through one of these, through its own stream
// interface, and never through a temporary file. Reads past the end give end-of-file,
// never stray bytes; a read the engine cannot serve is a failure, never zeros.
//
// A found file's source reads through the link's FileDataReader, taken when the source is
// made (on the thread that owns the found-file list): the source may then be read from a
// playback thread or a view's read beside the window's thread (TfrPreview_main::WorkBeside),
// one thread per source at a time. A read of such a view that was left to the card fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TPreviewSource {
public:
    // The found file FileNumber, its size as the link reports it.
    explicit TPreviewSource(int FileNumber);
    // Bytes already in memory (a file read whole, a test's data).
    explicit TPreviewSource(std::vector<uint8_t> Bytes);
    // The same, held as they came (a decoding helper's answer: a song's sound, not copied).
    explicit TPreviewSource(std::string Bytes);

    int FileNumber() const { return FFileNumber; }
    int64_t Size() const { return FSize; }

    // Up to Count bytes from Offset into Buffer: the number read, 0 at or past the end,
    // -1 when the engine could not read them.
    int64_t ReadAt(int64_t Offset, void* Buffer, int64_t Count);

    // A cursor for the libraries that read sequentially.
    int64_t Read(void* Buffer, int64_t Count);
    // Moves the cursor; false (cursor kept) for a negative offset. An offset past the end is
    // allowed and reads as end-of-file.
    bool Seek(int64_t Offset);
    int64_t Tell() const { return FPosition; }
    bool AtEnd() const { return FPosition >= FSize; }

    // Optional, for a preview or thumbnail job: when OnCanAbort answers true every further
    // read fails (-1), so the library gives up; OnChangeProgress hears the share of the file
    // read so far (the end of the farthest read over the size), only when it rises.
    std::function<bool()> OnCanAbort;
    std::function<void(double Progress)> OnChangeProgress;

private:
    bool FillWindow(int64_t Offset);
    int64_t ReadWindowed(int64_t Offset, void* Buffer, int64_t Count);

    int FFileNumber = -1;
    int64_t FSize = 0;
    int64_t FPosition = 0;
    bool FInMemory = false;
    // A window of the file read in blocks, so that small reads do not each reach the engine.
    std::vector<uint8_t> FWindow;
    int64_t FWindowStart = -1;
    std::string FHeld;  // the bytes given as a string
    std::function<std::vector<uint8_t>(int64_t Start, int64_t Count)> FReader;  // a found file's
    double FLastProgress = 0;
};
