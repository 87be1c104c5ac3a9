// The image previewer's decoders: the extension groups, content detection over an allow-list
// of Qt's readers, and libtiff over memory.
#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>

#include "common/uDecodeHelper.h"
#include "common/uIcoFile.h"
#include "common/uPictureKinds.h"
#include "preview/uForeignDecoders.h"
#include "preview/uPreviewImage.h"

namespace {

using TList = std::initializer_list<const char*>;

bool In(TList List, const std::string& Ext) {
    for (const char* e : List)
        if (Ext == e) return true;
    return false;
}

const TList kJpeg = {"jfif", "jpe", "jpeg", "jpg"};
const TList kTiff = {"fax", "g3", "g4", "tif", "tiff"};

// The readers content detection may pick: pictures only (no vector format that could load
// other files, such as SVG).
const TList kContentFormats = {"bmp", "gif", "jpeg", "png", "pbm", "pgm", "ppm", "xbm", "xpm", "ico", "cur",
                               "tga", "tiff", "webp", "wbmp", "icns", "mng"};

bool TooLarge(const QSize& Size) {
    return Size.isValid() && int64_t(Size.width()) * int64_t(Size.height()) > MaxPicturePixels;
}

bool LargerThanTheProgramDecodes(const QSize& Size) {
    return Size.isValid() && int64_t(Size.width()) * int64_t(Size.height()) > MaxPixelsDecodedInProgram;
}

// One picture at a time is decoded in the program: previews, thumbnails and details decode
// on threads of their own, and a job given up goes on until its reader returns, so without a
// turn each a few pictures of 16 million pixels would be held at once. A job told to stop
// while it waits for its turn gives up without one. While a job waits for the decoding
// helper it holds no turn (OutsideTheTurn): the helper's answer is bounded by the box asked
// for, and a helper may run for a minute, which the next picture would otherwise wait out
// (a preview started while the old one's thread still waits for its helper).
std::timed_mutex& DecodingGate() {
    static std::timed_mutex gate;
    return gate;
}

class TDecodingTurn;
thread_local TDecodingTurn* CurrentTurn = nullptr;

// A job whose turn was given up meanwhile gave up waiting to take it back.
struct TTurnLost {};

class TDecodingTurn {
public:
    TDecodingTurn() {
        Take();
        if (FHeld) CurrentTurn = this;
    }
    ~TDecodingTurn() {
        if (CurrentTurn == this) CurrentTurn = nullptr;
        if (FHeld) DecodingGate().unlock();
    }
    TDecodingTurn(const TDecodingTurn&) = delete;
    TDecodingTurn& operator=(const TDecodingTurn&) = delete;
    bool Held() const { return FHeld; }
    void GiveUp() {
        if (FHeld) DecodingGate().unlock();
        FHeld = false;
    }
    // Takes the turn, unless the job is told to stop while it waits: false then.
    bool Take() {
        while (!(FHeld = DecodingGate().try_lock_for(std::chrono::milliseconds(20))))
            if (IsWorkCancelled()) return false;
        return true;
    }

private:
    bool FHeld = false;
};

// Run without this thread's turn, which is taken back afterwards (a job told to stop while it
// waits for it gives up: TTurnLost).
template <class TRun>
bool OutsideTheTurn(const TRun& Run) {
    TDecodingTurn* turn = CurrentTurn;
    if (turn) turn->GiveUp();
    const bool ok = Run();
    if (turn && !turn->Take()) throw TTurnLost{};
    return ok;
}

// A picture of the decoding helper (DecodePictureInHelper), asked for outside the turn.
bool HelperPicture(const std::string& Kind, const QByteArray& Data, QImage& Picture, bool Whole, QSize* FullSize,
                   const QSize& WholeBox = QSize()) {
    return OutsideTheTurn([&] { return DecodePictureInHelper(Kind, Data, Picture, {}, Whole, FullSize, WholeBox); });
}

// The picture shrunk into Box (when valid and smaller) keeping its proportions. It is scaled
// in premultiplied 8-bit pixels: Qt's smooth scaling of a 16-bit picture with straight alpha
// weighs the alpha twice, so a half-transparent red came out a quarter covered (too light on
// white).
QImage ShrunkInto(QImage Picture, const QSize& Box) {
    if (Picture.isNull() || !Box.isValid() || (Picture.width() <= Box.width() && Picture.height() <= Box.height()))
        return Picture;
    const QSize to = Picture.size().scaled(Box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    Picture = std::move(Picture).convertToFormat(Picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                           : QImage::Format_RGB32);
    return Picture.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Qt's readers decode in the program only pictures within MaxPixelsDecodedInProgram (a
// larger one goes to the decoding helper), at up to 8 bytes a pixel (16 bits a channel):
// a reader that allocates more, such as a picture whose header tells no size or a PNG
// inside an icon, is refused.
void AllowPicturesWithinTheLimit() {
    static const bool once = [] {
        QImageReader::setAllocationLimit(int((MaxPixelsDecodedInProgram * 8 + (1 << 20) - 1) >> 20));
        return true;
    }();
    (void)once;
}

// The size a large picture of Full pixels is decoded at: Fit (a thumbnail's box) when given,
// else the preview pane's box, or for the full window (Whole) the most pixels the program
// decodes.
QSize LargePictureTarget(const QSize& Full, const QSize& Fit, bool Whole) {
    if (Fit.isValid()) return Full.scaled(Fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)).boundedTo(Full);
    if (!Whole) return Full.scaled(QSize(ForeignPictureBox, ForeignPictureBox), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)).boundedTo(Full);
    const double shrink = std::sqrt(double(MaxPixelsDecodedInProgram) / (double(Full.width()) * Full.height()));
    return QSize(std::max(1, int(Full.width() * shrink)), std::max(1, int(Full.height() * shrink))).boundedTo(Full);
}

// Whether libjpeg decodes the JPEG a few rows at a time: a sequential picture (baseline or
// extended, Huffman coded) whose first scan holds every component. A progressive or
// multi-scan picture makes it keep the coefficients of the whole picture, at any scale.
bool JpegDecodesInRows(const QByteArray& Data) {
    const auto* p = reinterpret_cast<const uint8_t*>(Data.constData());
    const size_t n = size_t(Data.size());
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    size_t i = 2;
    int components = -1;
    while (i + 4 <= n) {
        if (p[i] != 0xFF) return false;
        const uint8_t m = p[i + 1];
        if (m == 0xFF) {  // a fill byte
            ++i;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {  // markers without a length
            i += 2;
            continue;
        }
        const size_t length = size_t(p[i + 2]) << 8 | p[i + 3];
        if (length < 2 || length > n - i - 2) return false;
        const uint8_t* segment = p + i + 4;
        if (m == 0xC0 || m == 0xC1) {
            if (length < 8) return false;
            components = segment[5];
        } else if (m >= 0xC2 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            return false;  // progressive, lossless or arithmetic coded
        } else if (m == 0xDA) {
            return components > 0 && length >= 3 && segment[0] == components;
        }
        i += 2 + length;
    }
    return false;
}

// A picture of Qt's reader Format larger than the program decodes, through the decoding
// helper: shrunk to the pane's box (or within the program's pixel count for the full window),
// then to Fit.
bool ReadLargeInHelper(const QByteArray& Format, const QByteArray& Data, const QSize& Full, QImage* Picture, QSize* Size,
                       const QSize& Fit, bool Whole) {
    if (Size) *Size = Full;
    if (!Picture) return true;
    QImage image;
    if (!HelperPicture(LargePictureKind(Format.toStdString()), Data, image, Whole, nullptr, LargePictureTarget(Full, QSize(), true)))
        return false;
    *Picture = ShrunkInto(std::move(image), Fit);
    return true;
}

// A QImageReader on the bytes with a given format, or by content when Format is empty.
struct TReader {
    QByteArray Data;
    QBuffer Buffer;
    QImageReader Reader;
    TReader(const QByteArray& Bytes, const QByteArray& Format) : Data(Bytes), Buffer(&Data) {
        AllowPicturesWithinTheLimit();
        Buffer.open(QIODevice::ReadOnly);
        Reader.setDevice(&Buffer);
        Reader.setFormat(Format);
        Reader.setDecideFormatFromContent(Format.isEmpty());
        Reader.setAutoTransform(true);
    }
};

// Whether any pixel of A differs from the one at its place in B (same size and format).
bool PixelDiffers(const QImage& A, const QImage& B, int X, int Y) {
    if (A.depth() < 8) return A.pixelIndex(X, Y) != B.pixelIndex(X, Y);
    const int n = A.depth() / 8;
    return std::memcmp(A.constScanLine(Y) + qsizetype(X) * n, B.constScanLine(Y) + qsizetype(X) * n, size_t(n)) != 0;
}

// Qt's BMP reader leaves the pixels a run-length coded bitmap never reaches (one that ends
// early, a jump over pixels) as they were, which for a picture it allocates is leftover
// memory. The bitmap is read twice, into pictures filled differently beforehand: a pixel
// that differs between them was never written, and shows blank (white).
QImage ReadBmp(QImageReader& Reader, const QByteArray& Data, const QByteArray& Format) {
    const QSize size = Reader.size();
    const QImage::Format format = Reader.imageFormat();
    if (!size.isValid() || size.isEmpty() || format == QImage::Format_Invalid ||
        int64_t(size.width()) * size.height() > MaxPixelsDecodedInProgram)
        return QImage();
    QImage first(size, format);
    if (first.isNull()) return QImage();
    first.fill(0u);
    if (!Reader.read(&first) || first.isNull()) return QImage();
    QImage second;
    {
        QByteArray bytes(Data);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader again(&buffer, Format);
        again.setAutoTransform(Reader.autoTransform());
        if (again.size() == first.size() && again.imageFormat() == first.format()) {
            second = QImage(first.size(), first.format());
            if (!second.isNull()) {
                second.fill(0xFFFFFFFFu);
                if (!again.read(&second)) second = QImage();
            }
        }
    }
    // Without a second reading the unwritten pixels cannot be told: the picture is not shown.
    if (second.isNull() || second.size() != first.size() || second.format() != first.format()) return QImage();
    const int w = first.width();
    const size_t rowBytes = size_t((int64_t(w) * first.depth() + 7) / 8);
    std::vector<int> rows;
    for (int y = 0; y < first.height(); ++y)
        if (first.depth() < 8 || std::memcmp(first.constScanLine(y), second.constScanLine(y), rowBytes) != 0) rows.push_back(y);
    if (rows.empty()) return first;
    QImage out = first.convertToFormat(first.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull()) return QImage();
    for (int y : rows) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            if (PixelDiffers(first, second, x, y)) line[x] = qRgb(255, 255, 255);
    }
    return out;
}

// ---- Measured by their own headers

uint32_t Be32(const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }

// The pixels a PNG datastream's header (IHDR) at P, N bytes, says; 0 when there is none.
uint64_t PngPixels(const uint8_t* P, size_t N) {
    if (N < 24 || std::memcmp(P, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(P + 12, "IHDR", 4) != 0) return 0;
    return uint64_t(Be32(P + 16)) * Be32(P + 20);
}

// The pixels a JPEG 2000 picture at P, N bytes, says, the larger of its image header box and
// its codestream's size marker; 0 when it is no JPEG 2000 picture.
uint64_t Jpeg2000Pixels(const uint8_t* P, size_t N) {
    const bool file = N >= 12 && std::memcmp(P, "\0\0\0\x0CjP  \r\n\x87\n", 12) == 0;
    const bool stream = N >= 4 && std::memcmp(P, "\xFF\x4F\xFF\x51", 4) == 0;
    if (!file && !stream) return 0;
    uint64_t most = 0;
    const std::string_view bytes(reinterpret_cast<const char*>(P), N);
    for (size_t at = bytes.find("ihdr"); at != std::string_view::npos && at + 12 <= N; at = bytes.find("ihdr", at + 1))
        most = std::max(most, uint64_t(Be32(P + at + 4)) * Be32(P + at + 8));
    // SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz; the picture is the grid less its offsets.
    for (size_t at = bytes.find("\xFF\x4F\xFF\x51"); at != std::string_view::npos && at + 24 <= N;
         at = bytes.find("\xFF\x4F\xFF\x51", at + 1)) {
        const uint8_t* siz = P + at + 4;
        const uint32_t w = Be32(siz + 4), h = Be32(siz + 8), x0 = Be32(siz + 12), y0 = Be32(siz + 16);
        most = std::max(most, uint64_t(w > x0 ? w - x0 : 0) * (h > y0 ? h - y0 : 0));
    }
    return most;
}

// The pixels of the largest picture an ICNS file holds, by each picture's own header (a PNG's
// IHDR, a JPEG 2000 picture's size), never by its type, whose size a found file may belie:
// the reader allocates what the picture's header says. Apple's own kinds (run-length coded
// colours, masks) have the fixed sizes of their types, at most 128 x 128, and count 0 here, as
// does an entry with no readable header. 64-bit: no product wraps around.
uint64_t IcnsLargestImagePixels(const QByteArray& Data) {
    const auto* p = reinterpret_cast<const uint8_t*>(Data.constData());
    const size_t n = size_t(Data.size());
    if (n < 8 || std::memcmp(p, "icns", 4) != 0) return 0;
    const size_t end = std::min<size_t>(n, Be32(p + 4));
    uint64_t most = 0;
    for (size_t at = 8; at + 8 <= end;) {
        const size_t length = Be32(p + at + 4);
        if (length < 8 || length > end - at) break;
        most = std::max({most, PngPixels(p + at + 8, length - 8), Jpeg2000Pixels(p + at + 8, length - 8)});
        at += length;
    }
    return most;
}

// The pixels of the largest picture an MNG or JNG file makes, by its chunks: its frame (MHDR),
// each object's header (IHDR, JHDR, BASI), and the largest object magnified by the largest
// factor a MAGN chunk names. The walk ends at a chunk that does not fit in the bytes.
uint64_t MngLargestImagePixels(const QByteArray& Data) {
    const auto* p = reinterpret_cast<const uint8_t*>(Data.constData());
    const size_t n = size_t(Data.size());
    if (n < 8 || (std::memcmp(p, "\x8AMNG\r\n\x1a\n", 8) != 0 && std::memcmp(p, "\x8BJNG\r\n\x1a\n", 8) != 0)) return 0;
    uint64_t frame = 0, object = 0, factor = 1;
    for (size_t at = 8; at + 12 <= n;) {
        const size_t length = Be32(p + at);
        if (length > n - at - 12) break;
        const uint8_t* chunk = p + at + 8;
        const std::string_view type(reinterpret_cast<const char*>(p + at + 4), 4);
        if (length >= 8 && type == "MHDR") frame = std::max(frame, uint64_t(Be32(chunk)) * Be32(chunk + 4));
        if (length >= 8 && (type == "IHDR" || type == "JHDR" || type == "BASI"))
            object = std::max(object, uint64_t(Be32(chunk)) * Be32(chunk + 4));
        // MAGN: first and last object id, the X method, then the factors MX, MY, ML, MR, MT, MB.
        if (type == "MAGN")
            for (size_t i = 5; i <= 15 && i + 2 <= length; i += 2)
                factor = std::max<uint64_t>(factor, picturekinds::Be16(chunk + i));
        at += 12 + length;
    }
    const uint64_t square = factor * factor;  // at most 65535 squared
    return std::max(frame, object > UINT64_MAX / square ? UINT64_MAX : object * square);
}

// An icon directory that holds together (Qt's content detection also takes other pictures,
// such as some Targa files, for icons), whose pictures are within what the program decodes by
// their own headers (a directory may say 256 x 256 for a PNG of 30 megapixels).
bool IsIcon(const QByteArray& Data) {
    int64_t end = 0;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(Data.constData()), size_t(Data.size()));
    return GetIcoFileSize(bytes, end, 0) && GetIcoLargestImagePixels(bytes) <= uint64_t(MaxPixelsDecodedInProgram);
}

// Whether a picture of Qt's reader Format is within what the program decodes by the headers
// of the pictures it holds, where the reader's own size may not tell (icons, cursors, ICNS,
// MNG): larger, it shows its icon.
bool HeadersWithinTheProgram(const QByteArray& Format, const QByteArray& Data) {
    if (Format == "ico" || Format == "cur") return IsIcon(Data);
    if (Format == "icns") return IcnsLargestImagePixels(Data) <= uint64_t(MaxPixelsDecodedInProgram);
    if (Format == "mng") return MngLargestImagePixels(Data) <= uint64_t(MaxPixelsDecodedInProgram);
    return true;
}

// The picture drawn onto white (the transparency of GIF and of the PNG family, PNG, MNG and
// the PNG pictures of ICNS, shows white).
QImage OnWhite(const QImage& Picture) {
    if (!Picture.hasAlphaChannel()) return Picture;
    QImage out(Picture.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, Picture);
    return out;
}

// Qt's reader of Format: the picture, or the size only. A picture larger than the program
// decodes is decoded scaled by a JPEG reader that keeps only a few rows, else by the helper.
// Only the JPEG reader shrinks the picture while it decodes; the others' pictures are read
// whole (within the program's pixel count) and shrunk here.
bool ReadWithQtReader(const QByteArray& Data, const QByteArray& Format, QImage* Picture, QSize* Size, const QSize& Fit,
                      bool Whole) {
    TReader r(Data, Format);
    if (!r.Reader.canRead()) return false;
    QSize full = r.Reader.size();
    if (TooLarge(full)) return false;
    if (full.isValid() && (r.Reader.transformation() & QImageIOHandler::TransformationRotate90)) full.transpose();
    if (Size && !Picture) {
        if (full.isValid()) {
            *Size = full;
            return true;
        }
    }
    QSize fit = Fit;
    if (LargerThanTheProgramDecodes(full)) {
        if (Format != "jpeg" || !JpegDecodesInRows(Data)) return ReadLargeInHelper(Format, Data, full, Picture, Size, Fit, Whole);
        fit = LargePictureTarget(full, Fit, Whole);
    }
    const bool jpeg = Format == "jpeg";
    if (jpeg && fit.isValid() && full.isValid() && (full.width() > fit.width() || full.height() > fit.height())) {
        QSize scaled = full.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        if (r.Reader.transformation() & QImageIOHandler::TransformationRotate90) scaled.transpose();
        r.Reader.setScaledSize(scaled);
    }
    QImage image = Format == "bmp" ? ReadBmp(r.Reader, Data, Format) : r.Reader.read();
    if (image.isNull() || image.width() < 1 || image.height() < 1) return false;
    const QSize read = image.size();
    if (!jpeg) image = ShrunkInto(std::move(image), fit);
    if (Size) *Size = fit.isValid() && full.isValid() ? full : read;
    if (Picture) *Picture = std::move(image);
    return true;
}


// ---- libtiff over memory

struct TTiffMemory {
    const uint8_t* Data = nullptr;
    toff_t Size = 0;
    toff_t Position = 0;
};

tmsize_t TiffRead(thandle_t H, void* Buffer, tmsize_t Count) {
    auto* m = static_cast<TTiffMemory*>(H);
    if (Count <= 0 || m->Position >= m->Size) return 0;
    const toff_t n = std::min<toff_t>(toff_t(Count), m->Size - m->Position);
    std::memcpy(Buffer, m->Data + m->Position, size_t(n));
    m->Position += n;
    return tmsize_t(n);
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t TiffSeek(thandle_t H, toff_t Offset, int Whence) {
    auto* m = static_cast<TTiffMemory*>(H);
    const int64_t off = int64_t(Offset);
    int64_t to = off;
    if (Whence == SEEK_CUR) to = int64_t(m->Position) + off;
    else if (Whence == SEEK_END) to = int64_t(m->Size) + off;
    if (to < 0) return toff_t(-1);
    m->Position = toff_t(to);  // past the end reads as end-of-file
    return m->Position;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t H) { return static_cast<TTiffMemory*>(H)->Size; }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The first page of a TIFF (any compression libtiff knows: LZW, CCITT fax, JPEG, ...); one
// larger than the program decodes through the helper.
bool ReadWithTiff(const QByteArray& Data, QImage* Picture, QSize* Size, const QSize& Fit, bool Whole) {
    TTiffMemory m{reinterpret_cast<const uint8_t*>(Data.constData()), toff_t(Data.size()), 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(MaxPicturePixels) * 4);
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
    TIFF* tif = TIFFClientOpenExt("found picture", "rm", &m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                  TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif) return false;
    bool ok = false;
    uint32_t w = 0, h = 0;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) == 1 && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) == 1 && w > 0 && h > 0 &&
        w <= uint32_t(INT32_MAX / 4) && h <= uint32_t(INT32_MAX) && !TooLarge(QSize(int(w), int(h)))) {
        if (Size) *Size = QSize(int(w), int(h));
        ok = !Picture;
        if (Picture && LargerThanTheProgramDecodes(QSize(int(w), int(h)))) {
            TIFFClose(tif);
            return ReadLargeInHelper("tiff", Data, QSize(int(w), int(h)), Picture, Size, Fit, Whole);
        }
        if (Picture) {
            // libtiff's RGBA raster holds R, G, B, A bytes in memory order.
            QImage raster(int(w), int(h), QImage::Format_RGBA8888);
            if (!raster.isNull() && raster.bytesPerLine() == qsizetype(w) * 4 &&
                TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(raster.bits()), ORIENTATION_TOPLEFT, 0) == 1) {
                *Picture = ShrunkInto(std::move(raster), Fit);
                ok = true;
            }
        }
    }
    TIFFClose(tif);
    return ok;
}

// The kinds Qt has no reader for, through the outside decoder Kind (ImageMagick, libwmf):
// shrunk into the helper's box unless Whole; Size gets the picture's own size.
bool ReadWithOutsideDecoder(const std::string& Kind, const QByteArray& Data, QImage* Picture, QSize* Size, const QSize& Fit,
                            bool Whole) {
    QImage image;
    QSize full;
    if (!HelperPicture(Kind, Data, image, Whole, &full)) return false;
    if (Size) *Size = full;
    if (Picture) *Picture = ShrunkInto(std::move(image), Fit);
    return true;
}

// Qt's reader of Format (ReadWithQtReader) for a picture within what the program decodes by
// its own headers; transparent pictures of GIF and the PNG family on white.
bool ReadWithQt(const QByteArray& Data, const QByteArray& Format, QImage* Picture, QSize* Size, const QSize& Fit,
                bool Whole = false) {
    if (!HeadersWithinTheProgram(Format, Data) || !ReadWithQtReader(Data, Format, Picture, Size, Fit, Whole)) return false;
    if (Picture && (Format == "gif" || Format == "png" || Format == "mng" || Format == "icns")) *Picture = OnWhite(*Picture);
    return true;
}

// The extension's group decides; content detection serves the other extensions and a TIFF
// that libtiff refused.
bool Decode(const std::string& Ext, const QByteArray& Data, QImage* Picture, QSize* Size, const QSize& Fit, bool Whole) {
    if (Data.isEmpty()) return false;
    if (In(kJpeg, Ext)) return ReadWithQt(Data, "jpeg", Picture, Size, Fit, Whole);
    if (In(kTiff, Ext) && ReadWithTiff(Data, Picture, Size, Fit, Whole)) return true;
    if (Ext == "gif" || Ext == "png") return ReadWithQt(Data, Ext == "gif" ? "gif" : "png", Picture, Size, Fit, Whole);
    if (Ext == "ico") return ReadWithQt(Data, "ico", Picture, Size, Fit, Whole);
    const std::string foreign = ForeignPictureKind(Ext, reinterpret_cast<const uint8_t*>(Data.constData()), size_t(Data.size()));
    QBuffer probe;
    probe.setData(Data);
    probe.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&probe);
    if (!format.isEmpty()) {
        if (!In(kContentFormats, format.toStdString())) return false;
        // Every Targa goes to ImageMagick: Qt's reader takes the image ID field for pixels and
        // shows a file that has one shifted, its colours rotated.
        if (format == "tga") return ReadWithOutsideDecoder("magick:TGA", Data, Picture, Size, Fit, Whole);
        if (ReadWithQt(Data, format, Picture, Size, Fit, Whole)) return true;
        // Content detection guesses: a plain Targa file (00 00 02 00 ...) looks like a cursor
        // directory. The readers that claim the picture's kind by its extension come next:
        // Qt's reader of that name, then the outside decoders (Targa in every form).
        const QByteArray byName = QByteArray::fromStdString(Ext);
        if (foreign.empty() && byName != format && In(kContentFormats, Ext) && byName != "ico" && byName != "cur" &&
            ReadWithQt(Data, byName, Picture, Size, Fit, Whole))
            return true;
        return ReadWithOutsideDecoder(foreign, Data, Picture, Size, Fit, Whole);
    }
    // PCX, Photoshop, SGI and Photo CD by their signatures, the kinds without one (Targa,
    // Wavefront, Dr. Halo, ZX Spectrum screens, raw fax pages) and metafiles (both kinds) by
    // extension.
    if (ReadWithOutsideDecoder(foreign, Data, Picture, Size, Fit, Whole)) return true;
    // Qt's readers of the kinds content detection cannot tell: a bitmap it did not take,
    // and wireless bitmaps, which have no signature.
    if (Ext == "bmp" || Ext == "wbmp") return ReadWithQt(Data, QByteArray::fromStdString(Ext), Picture, Size, Fit, Whole);
    return false;
}

}  // namespace

bool DecodePicture(const std::string& Ext, const QByteArray& Data, QImage& Picture, const QSize& Fit,
                   const std::function<bool()>& Aborted, bool Whole, QSize* FullSize) {
    QImage out;
    QSize full;
    try {
        const TDecodingTurn turn;
        if (!turn.Held() || !Decode(Ext, Data, &out, &full, Fit, Whole)) return false;
    } catch (...) {
        // A picture that cannot be decoded is not shown: the file shows its icon instead.
        return false;
    }
    if (Aborted && Aborted()) return false;
    if (out.width() < 1 || out.height() < 1) return false;
    if (FullSize) *FullSize = full.isValid() && full.width() >= 1 && full.height() >= 1 ? full : out.size();
    Picture = std::move(out);
    return true;
}

bool DecodePictureSize(const std::string& Ext, const QByteArray& Data, QSize& Size) {
    try {
        QSize s;
        const TDecodingTurn turn;
        if (!turn.Held() || !Decode(Ext, Data, nullptr, &s, QSize(), false) || s.width() < 1 || s.height() < 1) return false;
        Size = s;
        return true;
    } catch (...) {
        // A picture whose size cannot be read is not shown: the file shows its icon instead.
        return false;
    }
}
