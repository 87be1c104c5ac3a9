// What the hex view shows: a read-only run of bytes addressed by 64-bit offsets.
//
// The view never owns data. It asks a byte source for the stretches it draws, through a
// small page cache (32 pages of 4 KiB, least recently used page replaced), so that painting
// one screen reads a few pages once and scrolling by a line reads nothing new. The source
// may be a drive, a found file or any buffer: the properties dialog's stream page gives the
// same view its own source. Nothing here includes Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A read-only byte source. Read delivers up to Count bytes from Offset into Buffer and
// returns how many it delivered; fewer near the end, 0 past it or on failure. Bytes that
// could not be read but lie inside Size are delivered as zeros by the implementation.
// ReadMarked does the same and sets Unreadable[i] (Count bytes) to 1 (kHexUnreadable) for
// every byte that could not be read: those zeros are no data, and the view shows them as
// unreadable. A source that reads beside the window's thread marks the bytes it is still
// reading kHexNotReadYet: zeros too, shown as bytes still to come.
inline constexpr uint8_t kHexUnreadable = 1;
inline constexpr uint8_t kHexNotReadYet = 2;
class THexByteSource {
public:
    virtual ~THexByteSource() = default;
    virtual int64_t Size() const = 0;
    virtual int64_t Read(int64_t Offset, uint8_t* Buffer, int64_t Count) = 0;
    virtual int64_t ReadMarked(int64_t Offset, uint8_t* Buffer, int64_t Count, uint8_t* Unreadable);
};

// A source answered by a read callback (the buffer mode of the view): the callback gets
// the buffer, the count and the offset, sets the count it delivered and returns whether it
// delivered anything. Missing bytes inside Size become zeros. A marking callback also gets
// a mask of Size bytes (zeroed) in which it sets 1 for each byte it could not read (or
// kHexNotReadYet for each it is still reading).
class THexCallbackSource : public THexByteSource {
public:
    using TReadBuffer = std::function<bool(uint8_t* Buffer, uint32_t Size, int64_t Position, uint32_t& ReadCount)>;
    using TReadMarked = std::function<bool(uint8_t* Buffer, uint32_t Size, int64_t Position, uint32_t& ReadCount,
                                           uint8_t* Unreadable)>;
    THexCallbackSource(int64_t Size, TReadBuffer OnReadBuffer) : size_(Size < 0 ? 0 : Size), read_(std::move(OnReadBuffer)) {}
    THexCallbackSource(int64_t Size, TReadMarked OnReadMarked)
        : size_(Size < 0 ? 0 : Size), readMarked_(std::move(OnReadMarked)) {}
    int64_t Size() const override { return size_; }
    int64_t Read(int64_t Offset, uint8_t* Buffer, int64_t Count) override;
    int64_t ReadMarked(int64_t Offset, uint8_t* Buffer, int64_t Count, uint8_t* Unreadable) override;

private:
    int64_t size_;
    TReadBuffer read_;
    TReadMarked readMarked_;
};

// A source over bytes held in memory.
class THexMemorySource : public THexByteSource {
public:
    explicit THexMemorySource(std::vector<uint8_t> Data) : data_(std::move(Data)) {}
    int64_t Size() const override { return int64_t(data_.size()); }
    int64_t Read(int64_t Offset, uint8_t* Buffer, int64_t Count) override;

private:
    std::vector<uint8_t> data_;
};

// The page cache in front of a source. Read never reaches past the source's size; a page
// that the source could not fill holds zeros where it failed, and those bytes are marked
// unreadable (ReadMarked, Unreadable). Invalidate forgets every page.
class THexPageCache {
public:
    static constexpr int64_t kPageSize = 4096;
    static constexpr size_t kPageCount = 32;

    void SetSource(std::shared_ptr<THexByteSource> Source);
    const std::shared_ptr<THexByteSource>& Source() const { return source_; }
    int64_t Size() const { return source_ ? source_->Size() : 0; }
    // Copies up to Count bytes from Offset into Buffer; returns the count copied.
    int64_t Read(int64_t Offset, uint8_t* Buffer, int64_t Count);
    // The same, and Unreadable (Count bytes) gets the source's mark of each byte that could
    // not be read (kHexUnreadable) or is still being read (kHexNotReadYet); 0 for data.
    int64_t ReadMarked(int64_t Offset, uint8_t* Buffer, int64_t Count, uint8_t* Unreadable);
    // Whether the byte at Offset could not be read.
    bool Unreadable(int64_t Offset);
    // Whether a byte from Offset on (Count bytes) that the cache holds carries Mark; asks the
    // source for nothing.
    bool HoldsMark(int64_t Offset, int64_t Count, uint8_t Mark) const;
    // The byte at Offset; 0 outside the source.
    uint8_t At(int64_t Offset);
    void Invalidate();
    // How many times a page was fetched from the source (for tests and benchmarks).
    uint64_t Fetches() const { return fetches_; }

private:
    struct TPage {
        int64_t Index = -1;
        uint64_t Used = 0;
        int64_t Length = 0;
        std::vector<uint8_t> Bytes;
        std::vector<uint8_t> Unread;  // the mark of each byte that is no data; empty when none
    };
    TPage& Page(int64_t Index);

    std::shared_ptr<THexByteSource> source_;
    std::vector<TPage> pages_;
    uint64_t clock_ = 0;
    uint64_t fetches_ = 0;
};
