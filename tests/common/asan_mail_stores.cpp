// The mail-store splitters and the vCard reader under AddressSanitizer: the layouts of the
// header base, the message base and the mailbox as the mail previewer lists them, the
// vCard rules the contact previewer relies on, and damaged stores (lengths past the end,
// 64-bit lengths, offsets that wrap, random bytes) that must end every walk without a read
// out of bounds or an allocation of a found length.
#include <gtest/gtest.h>

#include <random>

#include "MailBaseBuilders.h"
#include "common/uMailBases.h"
#include "common/uVCard.h"

using namespace mailbuild;

namespace {

TMailBytes B(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), int64_t(s.size()), {}}; }

// Every record of a header base as the previewer walks it.
std::vector<std::vector<TTbnField>> TbnRecords(const std::string& file) {
    std::vector<std::vector<TTbnField>> out;
    const TMailBytes b = B(file);
    for (int64_t i = 0; i < TbnRecordCount(b); ++i) {
        std::vector<TTbnField> f;
        if (TbnReadRecord(b, TbnRecordOffset(b, i), f)) out.push_back(f);
    }
    return out;
}

// The texts of a message base up to the first record that ends the walk.
std::vector<std::string> TbbTexts(const std::string& file, int64_t limit = kTbbMaxRecords) {
    std::vector<std::string> out;
    const TMailBytes b = B(file);
    if (!TbbHasSignature(b)) return out;
    int64_t r = TbbFirstRecord(b);
    for (int64_t step = 0; step < limit; ++step) {
        int64_t start = 0, size = 0;
        bool valid = false;
        if (!TbbReadRecordAt(b, r, start, size, valid) || !valid) break;
        out.push_back(MailGetBytes(b, start, size));
    }
    return out;
}

}  // namespace

TEST(MailBytes, ReadsPastTheEndAsZeroAndNeverAllocateAFoundLength) {
    const std::string s = "\x01\x02\x03\x04";
    EXPECT_EQ(MailGetData(B(s), 2, 4), 0x0403u);
    EXPECT_EQ(MailGetData(B(s), 0, 12), 0x04030201u);
    EXPECT_EQ(MailGetData(B(s), -3, 4), 0x01000000u);
    EXPECT_EQ(MailGetData(B(s), 0, 0), 0u);
    EXPECT_EQ(MailGetBytes(B(s), 1, int64_t(1) << 40), "\x02\x03\x04");
    EXPECT_EQ(MailGetBytes(B(s), INT64_MAX, INT64_MAX), "");
    EXPECT_EQ(MailGetBytes(B(s), -1, 2), "");
}

TEST(HeaderBase, ListsItsRecordsWithTheirFields) {
    const std::string file = HeaderBase({{{15, "bob@example.com"}, {6, "ann@example.com"}, {13, "Hi"}, {1, "a.txt\r\nb.pdf"}},
                                         {{6, "second@example.com"}}});
    const auto records = TbnRecords(file);
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0].size(), 4u);
    EXPECT_EQ(records[0][0].Type, 15u);
    EXPECT_EQ(records[0][3].Text, "a.txt\r\nb.pdf");
    EXPECT_EQ(records[1][0].Text, "second@example.com");
}

TEST(HeaderBase, SignatureCountsAndDamagedRecords) {
    std::string file = HeaderBase({{{6, "a"}}});
    file[3] = 0x21;
    EXPECT_TRUE(TbnRecords(file).empty()) << "one signature byte off";

    std::vector<TFields> many(3, TFields{{6, "x"}});
    EXPECT_EQ(TbnRecordCount(B(HeaderBase(many, 100000))), kTbnMaxRecords);
    EXPECT_EQ(TbnRecordCount(B(HeaderBase(many, 0))), 0);
    EXPECT_EQ(TbnRecordCount(B(HeaderBase(many, -5))), 0);

    // A first field of type 0 or 256 makes that record unreadable; the next one still reads.
    for (uint32_t bad : {0u, 256u}) {
        const auto records = TbnRecords(HeaderBase({{{bad, "x"}}, {{13, "next"}}}));
        ASSERT_EQ(records.size(), 1u) << bad;
        EXPECT_EQ(records[0][0].Text, "next");
    }

    // A field whose length runs past the end ends the list; the fields before it stay.
    std::string cut = HeaderBase({{{6, "ann"}, {13, "subject text"}}});
    cut.resize(cut.size() - 4);
    const auto records = TbnRecords(cut);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 1u);
    EXPECT_EQ(records[0][0].Text, "ann");
}

TEST(MessageBase, WalksTheChainAndStopsAtTheFirstBadRecord) {
    EXPECT_EQ(TbbTexts(MessageBase({{"one"}, {"two"}, {"three", UINT64_MAX, true}, {"four"}})),
              (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(TbbTexts(MessageBase({{"one"}, {"", 0}, {"three"}})), (std::vector<std::string>{"one"}));
    // A 64-bit length and one past the end: the text is bounded by the file and the walk ends.
    EXPECT_EQ(TbbTexts(MessageBase({{"one"}, {"tail", uint64_t(1) << 62}})), (std::vector<std::string>{"one", "tail"}));
    EXPECT_EQ(TbbTexts(MessageBase({{"one"}, {"tail", UINT64_MAX - 3}})), (std::vector<std::string>{"one", "tail"}));
    std::vector<TRecord> lots(70000, TRecord{"m"});
    EXPECT_EQ(TbbTexts(MessageBase(lots)).size(), size_t(kTbbMaxRecords));
}

TEST(Mailbox, CutsOnlyAtSeparatorLines) {
    struct Case {
        const char* Name;
        std::string File;
        std::vector<int64_t> Starts;
    };
    const std::string pad(200, 'x');
    const std::vector<Case> cases = {
        {"first From at 8192", std::string(8192, 'a') + "From me", {8192}},
        {"first From at 8193", std::string(8193, 'a') + "From me", {}},
        {"one message", "From - x\r\n" + pad, {0}},
        {"no From", pad, {}},
        {"after LF", "From a\n" + pad + "\nFrom b\n", {0, 208}},
        {"after CR LF", "From a\r\n" + pad + "\r\nFrom b\r\n", {0, 210}},
        {"after CR alone", "From a\r" + pad + "\rFrom b\r", {0, 208}},
        {"short messages each cut", "From a\nx\nFrom b\ny\nFrom c\n", {0, 9, 18}},
        {"a From: header line", "From a\nFrom: ann\n" + pad, {0}},
        {"a quoted >From line", "From a\n" + pad + "\n>From here\n" + pad, {0}},
        {"From inside a line", "From a\n" + pad + " Sent From my phone\n", {0}},
        {"From without a blank", "From a\n" + pad + "\nFromage\n", {0}},
        {"lower case", "From a\n" + pad + "\nfrom b\n", {0}},
        // Not a separator itself, the first "From" still starts the first piece.
        {"first From in a sentence", "Sent From x\n" + pad + "\nFrom b\n", {5, 213}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> starts;
        for (const TMailPiece& p : MboxPieces(B(c.File))) starts.push_back(p.Start);
        EXPECT_EQ(starts, c.Starts) << c.Name;
    }
    // A separator across the seam of two search windows is found, and so is one whose line
    // end is the last byte of a window; one whose byte before lies in the window before is
    // judged by that byte.
    for (int64_t at : {kMboxWindow - 3, kMboxWindow, kMboxWindow + 1, 2 * kMboxWindow - 5}) {
        std::string seam = "From " + std::string(size_t(at - 6), 'a') + "\nFrom tail";
        EXPECT_EQ(MboxFindSeparator(B(seam), 1), at) << at;
        seam[size_t(at - 1)] = 'a';
        EXPECT_EQ(MboxFindSeparator(B(seam), 1), -1) << at;
    }
    const std::string seam = "From " + std::string(size_t(kMboxWindow) - 7, 'a') + "From tail";
    EXPECT_EQ(MailFindBytes(B(seam), "From", 1), kMboxWindow - 2);
}

TEST(DamagedStores, NeverReadOutOfBoundsAndAlwaysEnd) {
    std::vector<std::string> seeds = {
        HeaderBase({{{15, "bob"}, {6, "ann"}, {13, "Hi"}, {1, "a\r\nb"}}, {{6, "x"}}}),
        MessageBase({{Message("a@x", "one")}, {Message("b@x", "two")}}),
        Mailbox({Message("a@x", "one"), Message("b@x", "two")}),
    };
    std::mt19937 rng(12345);
    for (int round = 0; round < 4000; ++round) {
        std::string s = seeds[size_t(round) % seeds.size()];
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const size_t at = rng() % s.size();
            switch (rng() % 4) {
            case 0: s[at] = char(rng()); break;
            case 1: for (size_t k = at; k < std::min(s.size(), at + 8); ++k) s[k] = '\xFF'; break;
            case 2: s.resize(at); break;
            default: for (size_t k = at; k < std::min(s.size(), at + 4); ++k) s[k] = '\x00'; break;
            }
        }
        // The same bytes in a buffer of their own size, so a read past the end is caught.
        std::vector<uint8_t> exact(s.begin(), s.end());
        const TMailBytes b{exact.data(), int64_t(exact.size()), {}};
        for (int64_t i = 0; i < std::min<int64_t>(TbnRecordCount(b), 64); ++i) {
            std::vector<TTbnField> f;
            TbnReadRecord(b, TbnRecordOffset(b, i), f);
        }
        int64_t r = TbbFirstRecord(b);
        for (int step = 0; step < 100; ++step) {
            int64_t start = 0, size = 0;
            bool valid = false;
            if (!TbbReadRecordAt(b, r, start, size, valid) || !valid) break;
            ASSERT_LE(start + size, b.Size);
            MailGetBytes(b, start, size);
        }
        const std::vector<TMailPiece> pieces = MboxPieces(b);
        for (const TMailPiece& p : pieces) ASSERT_LE(p.Start + p.Size, b.Size);
        // A store too large to hold walks the same read a piece at a time.
        const TMailBytes read{nullptr, b.Size, [&s](int64_t Start, int64_t Size) {
                                  return Start < 0 || Start >= int64_t(s.size()) ? std::string() : s.substr(size_t(Start), size_t(Size));
                              }};
        ASSERT_EQ(TbnRecordCount(read), TbnRecordCount(b));
        for (int64_t i = 0; i < std::min<int64_t>(TbnRecordCount(b), 64); ++i) {
            std::vector<TTbnField> f, g;
            ASSERT_EQ(TbnReadRecord(read, TbnRecordOffset(read, i), g), TbnReadRecord(b, TbnRecordOffset(b, i), f));
            ASSERT_EQ(f.size(), g.size());
            for (size_t k = 0; k < f.size(); ++k) ASSERT_EQ(f[k].Text, g[k].Text);
        }
        int64_t rm = TbbFirstRecord(b), rr = TbbFirstRecord(read);
        ASSERT_EQ(rm, rr);
        for (int step = 0; step < 100; ++step) {
            int64_t sm = 0, zm = 0, sr = 0, zr = 0;
            bool vm = false, vr = false;
            const bool m = TbbReadRecordAt(b, rm, sm, zm, vm);
            ASSERT_EQ(TbbReadRecordAt(read, rr, sr, zr, vr), m);
            ASSERT_EQ(sm, sr);
            ASSERT_EQ(zm, zr);
            ASSERT_EQ(vm, vr);
            if (!m || !vm) break;
            ASSERT_EQ(MailGetBytes(read, sr, zr), MailGetBytes(b, sm, zm));
        }
        const std::vector<TMailPiece> readPieces = MboxPieces(read);
        ASSERT_EQ(readPieces.size(), pieces.size());
        for (size_t k = 0; k < pieces.size(); ++k) ASSERT_EQ(readPieces[k].Start, pieces[k].Start);
        TContactInfos contacts;
        int cards = 0;
        ReadVCards(exact.data(), exact.size(), contacts, cards);
    }
}

// ---------------------------------------------------------------------------
// vCards

namespace {
TContactInfos Contacts(const std::string& s, int* cards = nullptr) {
    TContactInfos c;
    int n = 0;
    ReadVCards(reinterpret_cast<const uint8_t*>(s.data()), s.size(), c, n);
    if (cards) *cards = n;
    return c;
}
}  // namespace

TEST(VCard, PropertiesOfTheCards) {
    int cards = 0;
    const TContactInfos c = Contacts(
        "BEGIN:VCARD\r\nFN:Ann Lee\r\nTEL;TYPE=CELL:+1 555 0100\r\nitem1.TEL:123\r\n"
        "ADR;WORK:;;1 Main St;Springfield;;12345;USA\r\nADR;TYPE=HOME:;;Elm St;Town\r\n"
        "NOTE:Caf=C3=A9\r\n with more\r\nEMAIL:ann@example.com\r\nPHOTO;VALUE=URL:C:\\pics\\a.jpg\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nEND:VCARD\r\n",
        &cards);
    EXPECT_EQ(cards, 3) << "the nameless card still counts";
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].sFormattedName, "Ann Lee");
    EXPECT_EQ(c[0].sPhones, std::vector<std::string>{"+1 555 0100"});
    EXPECT_EQ(c[0].sWorkAddress, (std::vector<std::string>{"1 Main St", "Springfield", "12345", "USA"}));
    EXPECT_TRUE(c[0].sHomeAddress.empty());
    EXPECT_EQ(c[0].sNotes, "Caf\xC3\xA9\n with more");
    EXPECT_EQ(c[0].sEmails, std::vector<std::string>{"ann@example.com"});
    EXPECT_EQ(c[0].sPictureUrl, "C:\\pics\\a.jpg");
    EXPECT_TRUE(c[0].sPictureValue.empty());
    EXPECT_EQ(c[1].sFormattedName, "Lee Ann");
}

TEST(VCard, LongPhotoIsPictureBytesAndAFileWithoutBeginIsOneCard) {
    const std::string bytes(450, '\x5A');
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int k = 3; k >= 0; --k) b64 += kAlphabet[(v >> (6 * k)) & 63];
    }
    ASSERT_EQ(b64.size(), 600u);
    const TContactInfos c = Contacts("FN:Photo Person\nPHOTO;ENCODING=b:" + b64 + "\n");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].sPictureValue, bytes);
    EXPECT_TRUE(c[0].sPictureUrl.empty());
    EXPECT_TRUE(Contacts("").empty());
}
