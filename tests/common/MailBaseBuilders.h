// Builders of the mail stores the mail previewer reads: header bases, message bases and
// mailboxes, as the tests and the fuzz seeds need them.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mailbuild {

inline void PutLE(std::string& b, size_t at, uint64_t v, int n) {
    if (b.size() < at + size_t(n)) b.resize(at + size_t(n), '\0');
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// One header block: fields of (type, text).
using TFields = std::vector<std::pair<uint32_t, std::string>>;

// A header base: the descriptor at 300, the index table at 400, header blocks after it.
// Count overrides the record count at 280 (default: the number of blocks).
inline std::string HeaderBase(const std::vector<TFields>& Blocks, int64_t Count = INT64_MIN) {
    std::string b = "\xFF\x01\x42\x20\x34\x03";
    PutLE(b, 280, uint64_t(uint32_t(Count == INT64_MIN ? int64_t(Blocks.size()) : Count)), 4);
    PutLE(b, 284, 300, 4);
    PutLE(b, 316, 400, 4);
    const size_t table = 400;
    size_t at = table + 64 * Blocks.size();
    for (size_t i = 0; i < Blocks.size(); ++i) {
        PutLE(b, table + 64 * i, at, 7);
        PutLE(b, table + 64 * i + 63, 0, 1);
        std::string block(12, '\0');
        uint64_t total = 0;
        for (const auto& [type, text] : Blocks[i]) {
            std::string f(8, '\0');
            PutLE(f, 0, type, 4);
            PutLE(f, 4, text.size(), 4);
            f += text;
            total += f.size();
            block += f;
        }
        PutLE(block, 0, total, 4);
        if (b.size() < at) b.resize(at, '\0');
        b.replace(at, block.size(), block);
        at += block.size();
    }
    return b;
}

// One record of a message base: its text and the length written into it (by default the
// text's length).
struct TRecord {
    std::string Text;
    uint64_t Length = UINT64_MAX;
    bool DamagedMark = false;
};

inline std::string MessageBase(const std::vector<TRecord>& Records) {
    std::string b = "\x20\x06\x79\x19";
    PutLE(b, 4, 8, 4);
    for (const TRecord& r : Records) {
        std::string rec = std::string("\x21\x09\x70\x19\x30\x00\x00\x00", 8);
        if (r.DamagedMark) rec[2] = 0x71;
        rec.resize(48, '\0');
        PutLE(rec, 36, r.Length == UINT64_MAX ? r.Text.size() : r.Length, 8);
        b += rec + r.Text;
    }
    return b;
}

// A small message with a sender, a recipient and a subject.
inline std::string Message(const std::string& From, const std::string& Subject, const std::string& Body = "Hello") {
    return "From: " + From + "\r\nTo: bob@example.com\r\nSubject: " + Subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + Body + "\r\n";
}

// A mailbox of messages, each after its envelope line.
inline std::string Mailbox(const std::vector<std::string>& Messages) {
    std::string b;
    for (const std::string& m : Messages) b += "From - Mon Dec 14 10:00:00 2026\r\n" + m + "\r\n";
    return b;
}

}  // namespace mailbuild
