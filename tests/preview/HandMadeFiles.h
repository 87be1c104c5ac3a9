// Pictures and songs no Debian tool writes, made byte by byte for the tests: a Dr. Halo
// picture, a Wavefront RLA picture, a Softimage picture, a Windows metafile, an enhanced
// metafile, a ZX Spectrum screen, a Standard MIDI File, and PNG chunks, a PNG whose header
// claims any size, MNG and ICNS files around them.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace handmade {

inline void Le16(QByteArray& B, int V) { B.append(char(V & 0xFF)).append(char((V >> 8) & 0xFF)); }
inline void Le32(QByteArray& B, uint32_t V) {
    Le16(B, int(V & 0xFFFF));
    Le16(B, int(V >> 16));
}
inline void Be16(QByteArray& B, int V) { B.append(char((V >> 8) & 0xFF)).append(char(V & 0xFF)); }
inline void Be32(QByteArray& B, uint32_t V) {
    Be16(B, int(V >> 16));
    Be16(B, int(V & 0xFFFF));
}

// A W x H Dr. Halo picture: every line one run of grey level Level (no palette file).
inline QByteArray Cut(int W, int H, int Level) {
    QByteArray b;
    Le16(b, W);
    Le16(b, H);
    Le16(b, 0);
    for (int y = 0; y < H; ++y) {
        QByteArray line;
        for (int left = W; left > 0; left -= 127) line.append(char(0x80 | std::min(left, 127))).append(char(Level));
        line.append(char(0));
        Le16(b, int(line.size()));
        b += line;
    }
    return b;
}

// A W x H Wavefront picture of three 8-bit channels: the upper half the colour Top, the
// lower half Bottom (0xRRGGBB). The scan-line table lists the rows bottom first.
inline QByteArray Rla(int W, int H, uint32_t Top, uint32_t Bottom) {
    QByteArray b;
    for (int v : {0, W - 1, 0, H - 1, 0, W - 1, 0, H - 1}) Be16(b, v);  // window, active window
    for (int v : {1, 0, 3, 0, 0, 0xFFFE}) Be16(b, v);  // frame, storage, channels, matte, aux, revision
    b.append(QByteArray(16 + 24 * 4, '\0'));          // gamma, primaries, white point
    Be32(b, 0);                                          // job
    b.append(QByteArray(128 + 128 + 64 + 32 + 32 + 20 + 24 + 8, '\0'));
    b.append(QByteArray("rgb") + QByteArray(29, '\0'));  // the channels
    Be16(b, 0);                                          // field
    b.append(QByteArray(12 + 32, '\0'));                 // time, filter
    for (int v : {8, 0, 0, 0, 0}) Be16(b, v);            // bits per channel, matte, auxiliary
    b.append(QByteArray(32 + 36, '\0'));
    Be32(b, 0);                                          // next
    const int table = int(b.size());
    b.append(QByteArray(4 * H, '\0'));
    for (int y = 0; y < H; ++y) {
        const uint32_t at = uint32_t(b.size());
        for (int i = 0; i < 4; ++i) b[table + 4 * y + i] = char(at >> (24 - 8 * i));
        const uint32_t colour = y >= H / 2 ? Top : Bottom;
        for (int shift : {16, 8, 0}) {
            QByteArray run;
            for (int left = W; left > 0; left -= 128) run.append(char(std::min(left, 128) - 1)).append(char(colour >> shift));
            Be16(b, int(run.size()));
            b += run;
        }
    }
    return b;
}

// A W x H Softimage picture of one red-green-blue packet in mixed run-length coding: the
// upper half the colour Top, the lower half Bottom (0xRRGGBB).
inline QByteArray Softimage(int W, int H, uint32_t Top, uint32_t Bottom) {
    QByteArray b;
    Be32(b, 0x5380F634);
    Be32(b, 0x406D70A4);  // version 3.71
    b.append(QByteArray(80, '\0'));
    b.append("PICT");
    Be16(b, W);
    Be16(b, H);
    Be32(b, 0x3F800000);  // ratio 1.0
    Be16(b, 3);           // both fields
    Be16(b, 0);
    b.append(char(0)).append(char(8)).append(char(2)).append(char(0xE0));  // last packet, 8 bits, mixed, RGB
    for (int y = 0; y < H; ++y) {
        const uint32_t colour = y < H / 2 ? Top : Bottom;
        for (int left = W; left > 0; left -= 127) {
            b.append(char(127 + std::min(left, 127)));  // a run
            for (int shift : {16, 8, 0}) b.append(char(colour >> shift));
        }
    }
    return b;
}

// A placeable Windows metafile, W x H at 96 units an inch: the whole filled with colour
// Back and its top-left quarter with Front (colours 0xBBGGRR).
inline QByteArray Wmf(int W, int H, uint32_t Back, uint32_t Front) {
    QByteArray body;
    auto record = [&body](int Function, std::initializer_list<int> Words) {
        Le32(body, uint32_t(3 + Words.size()));
        Le16(body, Function);
        for (int w : Words) Le16(body, w);
    };
    record(0x020B, {0, 0});                                         // window origin
    record(0x020C, {H, W});                                         // window extent
    record(0x02FA, {5, 0, 0, 0, 0});                                // a null pen
    record(0x012D, {0});
    record(0x02FC, {0, int(Back & 0xFFFF), int(Back >> 16), 0});    // brush 1
    record(0x012D, {1});
    record(0x041B, {H, W, 0, 0});                                   // rectangle
    record(0x01F0, {1});                                            // delete brush 1
    record(0x02FC, {0, int(Front & 0xFFFF), int(Front >> 16), 0});
    record(0x012D, {1});
    record(0x041B, {H / 2, W / 2, 0, 0});
    record(0x0000, {});
    QByteArray b;
    Le32(b, 0x9AC6CDD7);
    for (int v : {0, 0, 0, W, H, 96}) Le16(b, v);
    Le32(b, 0);
    uint16_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum ^= uint16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8);
    Le16(b, sum);
    const int words = (18 + int(body.size())) / 2;
    for (int v : {1, 9, 0x0300}) Le16(b, v);
    Le32(b, uint32_t(words));
    Le16(b, 2);   // objects
    Le32(b, 7);   // longest record
    Le16(b, 0);
    return b + body;
}

// An enhanced metafile, W x H pixels: the whole filled with colour Back, its top-left
// quarter with Front (colours 0xBBGGRR), and Text in white bold DejaVu Sans a third of the
// height tall, starting at the middle of the picture.
inline QByteArray Emf(int W, int H, uint32_t Back, uint32_t Front, const QString& Text) {
    QByteArray body;
    int records = 1;
    auto record = [&body, &records](uint32_t Type, const QByteArray& Payload) {
        Le32(body, Type);
        Le32(body, uint32_t(8 + Payload.size()));
        body += Payload;
        ++records;
    };
    auto words = [](std::initializer_list<uint32_t> Values) {
        QByteArray b;
        for (uint32_t v : Values) Le32(b, v);
        return b;
    };
    record(37, words({0x80000008}));                     // select the stock null pen
    record(39, words({1, 0, Back, 0}));                  // brush 1: solid
    record(37, words({1}));
    record(43, words({0, 0, uint32_t(W), uint32_t(H)}));  // rectangle
    record(39, words({2, 0, Front, 0}));
    record(37, words({2}));
    record(43, words({0, 0, uint32_t(W / 2), uint32_t(H / 2)}));
    QByteArray font = words({3, uint32_t(-(H / 3)), 0, 0, 0, 700}) + QByteArray(8, '\0');  // height, bold
    QByteArray face = QByteArray(reinterpret_cast<const char*>(QStringLiteral("DejaVu Sans").utf16()), 22);
    font += face + QByteArray(64 - face.size(), '\0');
    record(82, font);                                   // font 3
    record(37, words({3}));
    record(24, words({0xFFFFFF}));                       // text colour
    record(18, words({1}));                              // transparent background
    QByteArray chars(reinterpret_cast<const char*>(Text.utf16()), int(Text.size()) * 2);
    while (chars.size() % 4) chars.append('\0');
    QByteArray text = words({0, 0, uint32_t(W), uint32_t(H), 1}) + words({0x3F800000, 0x3F800000});  // scales 1.0
    text += words({uint32_t(W / 2), uint32_t(H / 2), uint32_t(Text.size()), 76, 0, 0, 0, 0, 0, uint32_t(76 + chars.size())});
    text += chars;
    for (int i = 0; i < Text.size(); ++i) Le32(text, uint32_t(H / 4));  // advances
    record(84, text);                                   // wide text out
    record(14, words({0, 16, 20}));                      // end of file
    QByteArray b = words({1, 108, 0, 0, uint32_t(W), uint32_t(H), 0, 0, uint32_t(W * 2540 / 96), uint32_t(H * 2540 / 96),
                          0x464D4520, 0x10000, uint32_t(108 + body.size()), uint32_t(records)});
    Le16(b, 4);  // handles
    Le16(b, 0);
    b += words({0, 0, 0, 1024, 768, 271, 203, 0, 0, 0, 270933, 203200});
    return b + body;
}

// A ZX Spectrum screen (6144 bytes of bitmap, 768 of attributes): the upper half of the
// picture set pixels, every cell blue ink on yellow paper.
inline QByteArray SpectrumScreen() {
    QByteArray b(6144, '\0');
    for (int third = 0; third < 3; ++third)
        for (int line = 0; line < 8; ++line)
            for (int row = 0; row < 8; ++row) {
                const int y = third * 64 + row * 8 + line;
                if (y < 96) std::fill_n(b.data() + third * 2048 + line * 256 + row * 32, 32, char(0xFF));
            }
    b.append(QByteArray(768, char(6 << 3 | 1)));
    return b;
}

// The forms of a Targa picture.
enum class TTgaForm { TrueColour, Grey, ColourMapped };

// A W x H Targa picture stored bottom-up, as most programs write it: navy with a yellow
// top-left quarter in true colour of Bits 24 or 32 or colour-mapped with 8 bits, or grey
// levels 200 and 30 in 8 bits. IdLength bytes of image ID follow the header; Rle codes the
// pixels in runs.
inline QByteArray Tga(int W, int H, int Bits, TTgaForm Form, int IdLength, bool Rle) {
    const int type = (Form == TTgaForm::ColourMapped ? 1 : Form == TTgaForm::Grey ? 3 : 2) + (Rle ? 8 : 0);
    QByteArray b;
    b.append(char(IdLength)).append(char(Form == TTgaForm::ColourMapped ? 1 : 0)).append(char(type));
    Le16(b, 0);                                          // first colour-map entry
    Le16(b, Form == TTgaForm::ColourMapped ? 2 : 0);     // colour-map entries
    b.append(char(Form == TTgaForm::ColourMapped ? 24 : 0));
    for (int v : {0, 0, W, H}) Le16(b, v);
    b.append(char(Bits)).append(char(Bits == 32 ? 8 : 0));  // bottom-up; alpha bits
    for (int i = 0; i < IdLength; ++i) b.append(char('A' + i % 26));
    if (Form == TTgaForm::ColourMapped) b.append("\x80\x00\x00\x00\xFF\xFF", 6);  // navy, yellow (B, G, R)
    auto pixel = [&](bool Top) {
        QByteArray p;
        if (Form == TTgaForm::ColourMapped) p.append(char(Top ? 1 : 0));
        else if (Form == TTgaForm::Grey) p.append(char(Top ? 200 : 30));
        else {
            p = Top ? QByteArray("\x00\xFF\xFF", 3) : QByteArray("\x80\x00\x00", 3);
            if (Bits == 32) p.append(char(0xFF));
        }
        return p;
    };
    for (int y = H - 1; y >= 0; --y) {
        // Two runs a row at most: the yellow half, then navy.
        const int yellow = y < H / 2 ? W / 2 : 0;
        for (const auto& [count, top] : {std::pair<int, bool>{yellow, true}, std::pair<int, bool>{W - yellow, false}}) {
            if (!Rle) {
                for (int x = 0; x < count; ++x) b += pixel(top);
                continue;
            }
            for (int left = count; left > 0;) {
                const int n = std::min(left, 128);
                b.append(char(0x80 | (n - 1)));
                b += pixel(top);
                left -= n;
            }
        }
    }
    return b;
}

// A Standard MIDI File of one track: Notes quarter notes at 120 beats a minute (half a
// second each) on a piano.
inline QByteArray Midi(int Notes) {
    QByteArray track;
    auto ev = [&track](std::initializer_list<int> Bytes) {
        for (int v : Bytes) track.append(char(v));
    };
    ev({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500000 microseconds a quarter note
    ev({0x00, 0xC0, 0x00});
    for (int i = 0; i < Notes; ++i) {
        ev({0x00, 0x90, 60 + (i % 12), 100});
        ev({0x60, 0x80, 60 + (i % 12), 0});  // 96 ticks later
    }
    ev({0x00, 0xFF, 0x2F, 0x00});
    QByteArray b("MThd");
    Be32(b, 6);
    Be16(b, 0);
    Be16(b, 1);
    Be16(b, 96);
    b += "MTrk";
    Be32(b, uint32_t(track.size()));
    return b + track;
}

// The CRC-32 of PNG chunks (and zip entries).
inline uint32_t Crc32(const QByteArray& Data) {
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : Data) {
        c ^= uint8_t(ch);
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A chunk of the PNG family: length, Type, Data, CRC.
inline QByteArray PngChunk(const char* Type, const QByteArray& Data) {
    QByteArray typed = QByteArray(Type, 4) + Data;
    QByteArray out;
    Be32(out, uint32_t(Data.size()));
    out += typed;
    Be32(out, Crc32(typed));
    return out;
}

inline const QByteArray PngSignature = QByteArray::fromHex("89504e470d0a1a0a");

// A PNG whose header claims Width x Height pixels of 8-bit RGB, followed by a few bytes of data.
inline QByteArray ClaimingPng(uint32_t Width, uint32_t Height) {
    QByteArray ihdr;
    Be32(ihdr, Width);
    Be32(ihdr, Height);
    ihdr.append("\x08\x02\x00\x00\x00", 5);
    return PngSignature + PngChunk("IHDR", ihdr) + PngChunk("IDAT", QByteArray::fromHex("789c030000000001")) +
           PngChunk("IEND", QByteArray());
}

// An MNG file whose header (MHDR) says a frame of W x H, holding Body (chunks: a PNG's without
// its signature, a MAGN chunk ...), then its end (MEND).
inline QByteArray Mng(uint32_t W, uint32_t H, const QByteArray& Body) {
    QByteArray mhdr;
    for (uint32_t v : {W, H, 1u, 0u, 0u, 0u, 0u}) Be32(mhdr, v);
    return QByteArray::fromHex("8a4d4e470d0a1a0a") + PngChunk("MHDR", mhdr) + Body + PngChunk("MEND", QByteArray());
}

// A MAGN chunk magnifying objects 0 to 65535 Factor times both ways (the replicating method).
inline QByteArray Magnifying(int Factor) {
    QByteArray magn;
    Be16(magn, 0);
    Be16(magn, 65535);
    magn.append(char(1));
    for (int i = 0; i < 6; ++i) Be16(magn, Factor);
    magn.append(char(1));
    return PngChunk("MAGN", magn);
}

// An ICNS file of Entries (the type, then its data: a PNG ...).
inline QByteArray Icns(std::initializer_list<std::pair<const char*, QByteArray>> Entries) {
    QByteArray body;
    for (const auto& [type, data] : Entries) {
        body.append(type, 4);
        Be32(body, uint32_t(data.size() + 8));
        body += data;
    }
    QByteArray out("icns");
    Be32(out, uint32_t(body.size() + 8));
    return out + body;
}

}  // namespace handmade
