// Bounds-checked little-endian access to bytes read from a device, an image or a found file.
// Every on-disk structure is decoded through this view: a read outside the span yields 0
// and clears ok(), it never touches memory past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace davensil {

class ByteView {
public:
    ByteView() = default;
    ByteView(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool ok() const { return ok_; }
    void resetOk() { ok_ = true; }

    bool has(uint64_t offset, uint64_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }

    uint8_t u8(uint64_t offset) const { return static_cast<uint8_t>(le(offset, 1)); }
    uint16_t u16(uint64_t offset) const { return static_cast<uint16_t>(le(offset, 2)); }
    uint32_t u24(uint64_t offset) const { return static_cast<uint32_t>(le(offset, 3)); }
    uint32_t u32(uint64_t offset) const { return static_cast<uint32_t>(le(offset, 4)); }
    uint64_t u48(uint64_t offset) const { return le(offset, 6); }
    uint64_t u64(uint64_t offset) const { return le(offset, 8); }
    int8_t s8(uint64_t offset) const { return static_cast<int8_t>(u8(offset)); }
    int16_t s16(uint64_t offset) const { return static_cast<int16_t>(u16(offset)); }
    int32_t s32(uint64_t offset) const { return static_cast<int32_t>(u32(offset)); }
    int64_t s64(uint64_t offset) const { return static_cast<int64_t>(u64(offset)); }

    // Little-endian unsigned value of count (0..8) bytes.
    uint64_t le(uint64_t offset, unsigned count) const {
        if (count == 0 || count > 8 || !has(offset, count)) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (unsigned i = 0; i < count; ++i) v |= uint64_t(data_[offset + i]) << (8 * i);
        return v;
    }

    // A sub-view; an out-of-range request gives an empty view and clears ok().
    ByteView sub(uint64_t offset, uint64_t count) const {
        if (!has(offset, count)) {
            ok_ = false;
            return {};
        }
        return ByteView(data_ + offset, count);
    }

    bool copy(uint64_t offset, void* out, size_t count) const {
        if (!has(offset, count)) {
            ok_ = false;
            std::memset(out, 0, count);
            return false;
        }
        std::memcpy(out, data_ + offset, count);
        return true;
    }

    std::string bytes(uint64_t offset, size_t count) const {
        if (!has(offset, count)) {
            ok_ = false;
            return {};
        }
        return std::string(reinterpret_cast<const char*>(data_ + offset), count);
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    mutable bool ok_ = true;
};

}  // namespace davensil
