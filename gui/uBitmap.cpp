// Drawing and bitmap routines; see the header for the right-to-left rule.
#include "gui/uBitmap.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "common/e_uLanguage.h"
#include "gui/uSystemIcons.h"
#include "gui/uQtText.h"
#include "common/uFunctions.h"

// Draws text, icons, splitter lines and usage bars through Qt painters, and turns, mirrors, scales
// or shades images in memory. Colours are mostly changed by percentages through DarkenColor, and
// ShadeEdges is the shared step behind both DrawImageShadow and DrawShadedRect. The text helpers
// and GetImageListPicture read the global IsRightToLeft on each call, so a change of reading
// direction shows only when something is painted again. Input that cannot be drawn, such as a null
// image or too small a size, ends a routine early: those that return an image give a null one,
// those that fill a parameter leave it as it was.
QColor BorderColor(0xA0, 0xA0, 0xA0);
QImage SortAscendingBitmap;
QImage SortDescendingBitmap;

namespace {

// Pixels of these formats are indexes into a colour table, not colours. Rotate moves the indexes
// as they are, while MaskBitmapBackground has to convert first because its key colour may not be
// in the table.
bool IsIndexed(const QImage& img) {
    return img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB ||
           img.format() == QImage::Format_Indexed8;
}

// A colour written as the platform stores it: blue in the high byte, red in the low byte.

// Left (dir -1) or right (dir 1) turn keeping indexed formats as they are.
void Rotate(QImage& img, int dir) {
    if (img.isNull()) return;
    const int w = img.width(), h = img.height();
    if (!IsIndexed(img)) {
        const QImage::Format f = img.format();
        // The transform may return another format than it was given, so the result is converted
        // back to the one the caller had.
        img = img.transformed(QTransform().rotate(dir * 90.0)).convertToFormat(f);
        return;
    }
    // Width and height change places. The colour table has to be set before the pixels, because
    // setPixel takes an index into it for these formats.
    QImage out(h, w, img.format());
    out.setColorTable(img.colorTable());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = img.pixelIndex(x, y);
            // In an image 3 wide and 2 high, a left turn takes the top right pixel (2, 0) to (0,
            // 0), and a right turn takes the top left pixel (0, 0) to (1, 0).
            if (dir < 0) out.setPixel(y, w - 1 - x, uint(v));
            else out.setPixel(h - 1 - y, x, uint(v));
        }
    img = out;
}

// Shading of a plate: the top and bottom c+1 rows by round(e * (i + 1)) %, the side
// columns between them by side * (j + 1) %, counted from the outer edge.
void ShadeEdges(QImage& img, double edgeScale, double middle, double side) {
    const int w = img.width(), h = img.height();
    // Small images get a narrower band, so that c never reaches past the middle: a plate 8 wide
    // and 40 high has c = 4.
    const int c = std::min({6, w / 2, h / 2});
    // Percentage step for column x in the top and bottom bands. It grows from either corner
    // inwards and is constant between them: with edgeScale 0.5 and middle 4, column 0 gives 0.5,
    // column 6 gives 3.5 and column 7 of a wide plate gives 4.
    const auto e = [&](int x) {
        if (x <= c) return (x + 1) * edgeScale;
        if (x >= w - 1 - c) return (w - x) * edgeScale;
        return middle;
    };
    for (int i = 0; i <= c && i < h; ++i)
        for (int x = 0; x < w; ++x) {
            const double pct = std::nearbyint(e(x) * (i + 1));
            img.setPixelColor(x, i, DarkenColor(img.pixelColor(x, i), pct));
            // The middle row of an odd height is its own mirror row; without this test it would be
            // darkened twice.
            if (h - 1 - i != i) img.setPixelColor(x, h - 1 - i, DarkenColor(img.pixelColor(x, h - 1 - i), pct));
        }
    for (int y = c + 1; y < h - c - 1; ++y)
        for (int j = 0; j <= c && j < w; ++j) {
            const double pct = side * (j + 1);
            img.setPixelColor(j, y, DarkenColor(img.pixelColor(j, y), pct));
            if (w - 1 - j != j) img.setPixelColor(w - 1 - j, y, DarkenColor(img.pixelColor(w - 1 - j, y), pct));
        }
    // The interior becomes one flat colour, taken from the innermost row of the top band, so the
    // bands run into it without a step. The width test makes sure that column c + 1 lies between
    // the corners, where the constant step applies.
    if (2 * c + 2 < w && 2 * c + 2 <= h) {
        const QColor inner = img.pixelColor(c + 1, c);
        for (int y = c + 1; y < h - c - 1; ++y)
            for (int x = c + 1; x < w - c - 1; ++x) img.setPixelColor(x, y, inner);
    }
}

}  // namespace

// The work is done by the overload for platform colours, which have no alpha, so the alpha of
// Color is put back afterwards.
QColor DarkenColor(const QColor& Color, double Percent) {
    QColor r = FromColorRef(DarkenColor(ToColorRef(Color), Percent));
    r.setAlpha(Color.alpha());
    return r;
}

// ---------------------------------------------------------------------------

void MirrorBitmap(QImage& Bitmap, bool Horizontal) {
    if (Bitmap.isNull()) return;
    // Exactly one axis is flipped: Horizontal false means top to bottom, not unchanged.
    Bitmap = Bitmap.mirrored(Horizontal, !Horizontal);
}

// Decodes, mirrors and encodes again, so each call costs some JPEG quality. Jpeg is replaced only
// after a successful save; data that does not decode stays as it was.
void MirrorJpegImage(QByteArray& Jpeg, bool Horizontal) {
    if (Jpeg.isEmpty()) return;
    QImage img;
    if (!img.loadFromData(Jpeg, "JPEG")) return;
    MirrorBitmap(img, Horizontal);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    if (img.save(&buf, "JPEG")) Jpeg = out;
}

// Y is the top of the text, not its baseline, which is why a rectangle is passed to drawText.
// TextDontClip keeps glyphs that reach beyond the measured width whole.
void CanvasTextOut(QPainter& Canvas, int X, int Y, const QString& Text) {
    const QFontMetrics fm(Canvas.font());
    Canvas.drawText(QRect(X, Y, fm.horizontalAdvance(Text), fm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                    Text);
}

void CanvasTextRect(QPainter& Canvas, const QRect& Rect, const QString& Text, bool CenterVertically) {
    const QFontMetrics fm(Canvas.font());
    const int y = CenterVertically ? Rect.top() + (Rect.height() - fm.height()) / 2 : Rect.top();
    // Right to left, the text ends at the right edge: in a Rect at 10 that is 100 wide, a text of
    // 30 starts at 80. Nothing is clipped, so a longer text runs out over the left edge.
    const int x = IsRightToLeft ? Rect.left() + Rect.width() - fm.horizontalAdvance(Text) : Rect.left();
    CanvasTextOut(Canvas, x, y, Text);
}

void CanvasDrawText(QPainter& Canvas, const QString& Text, const QRect& Rect, int FlagsLeftToRight, int FlagsRightToLeft) {
    Canvas.drawText(Rect, IsRightToLeft ? FlagsRightToLeft : FlagsLeftToRight, Text);
}

void CanvasDrawIcon(QPainter& Canvas, int X, int Y, const QPixmap& Icon) {
    if (!Icon.isNull()) Canvas.drawPixmap(X, Y, Icon);
}

void CanvasDrawImageListIcon(QPainter& Canvas, int X, int Y, const TImageList& List, int Index) {
    CanvasDrawIcon(Canvas, X, Y, List.Picture(Index));
}

// Left to right, Picture is the icon itself with its transparency. Right to left, it is an opaque
// plate of Background with the icon on it, and a null icon still gives the plain plate.
void GetImageListPicture(const TImageList& List, int Index, QPixmap& Picture, const QColor& Background) {
    const QPixmap icon = List.Picture(Index);
    if (!IsRightToLeft) {
        Picture = icon;
        return;
    }
    QPixmap plate(List.Size(), List.Size());
    plate.fill(Background);
    QPainter p(&plate);
    if (!icon.isNull()) p.drawPixmap(0, 0, icon);
    p.end();
    Picture = plate;
}

void RotateBitmapLeft(QImage& Bitmap) { Rotate(Bitmap, -1); }
void RotateBitmapRight(QImage& Bitmap) { Rotate(Bitmap, 1); }

void FitGraphicToBitmap(QImage& Target, const QImage& Graphic, int W, int H) {
    if (W <= 0 || H <= 0 || Graphic.isNull()) return;
    const double gw = Graphic.width(), gh = Graphic.height();
    // The smaller divisor is taken, so the graphic covers the whole target and what overhangs is
    // cut off evenly. For 400 x 300 into 100 x 100, s is 3, the scaled image is 133 x 100 and it
    // is drawn from x = -16.
    const double s = (double(W) / H >= gw / gh) ? gw / W : gh / H;
    const QImage scaled = Graphic.scaled(int(std::lround(gw / s)), int(std::lround(gh / s)), Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);
    // Graphic is not read after this point, so the same image may be passed as Target and Graphic.
    Target = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
    Target.fill(Qt::transparent);
    QPainter p(&Target);
    p.drawImage((W - scaled.width()) / 2, (H - scaled.height()) / 2, scaled);
}

void MaskBitmapBackground(QImage& Bitmap) {
    if (Bitmap.isNull()) return;
    if (IsIndexed(Bitmap)) Bitmap = Bitmap.convertToFormat(QImage::Format_RGB32);
    // The top left pixel decides what counts as background. It is read before the loop, which
    // overwrites that very pixel.
    const QRgb bg = Bitmap.pixel(0, 0);
    const QColor key = FromColorRef(0xFFFEFD);
    for (int y = 0; y < Bitmap.height(); ++y) {
        int x = 0;
        // Only the runs touching the left and right edges are replaced; background colour enclosed
        // by the drawing in a row stays. In a row that is all background, x reaches the width and
        // the second loop does nothing.
        for (; x < Bitmap.width() && Bitmap.pixel(x, y) == bg; ++x) Bitmap.setPixelColor(x, y, key);
        for (int r = Bitmap.width() - 1; r > x && Bitmap.pixel(r, y) == bg; --r) Bitmap.setPixelColor(r, y, key);
    }
}

QPixmap CreateGlyphFromImageList(const TImageList& List, int Index) {
    QPixmap glyph(List.Size(), List.Size());
    glyph.fill(QApplication::palette().color(QPalette::Button));
    const QPixmap pic = List.Picture(Index);
    if (!pic.isNull()) {
        QPainter p(&glyph);
        // Only the top left 8 x 8 pixels of the picture are copied; the rest of the glyph keeps
        // the button colour.
        p.drawPixmap(0, 0, pic, 0, 0, 8, 8);
    }
    return glyph;
}

// Sets only the header's arrow and does not sort by itself; the last parameter is ignored.
void SetListViewSortMark(QHeaderView* Header, int Column, bool Ascending, bool) {
    if (!Header) return;
    Header->setSortIndicatorShown(true);
    Header->setSortIndicator(Column, Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void PaintSplitterLine(QPainter& Canvas, const QRect& Rect, Qt::Orientation Orientation) {
    Canvas.save();
    Canvas.setPen(BorderColor);
    if (Orientation == Qt::Horizontal) {
        const int y = Rect.top() + Rect.height() / 2;
        Canvas.drawLine(Rect.left(), y, Rect.right(), y);
    } else {
        const int x = Rect.left() + Rect.width() / 2;
        Canvas.drawLine(x, Rect.top(), x, Rect.bottom());
    }
    Canvas.restore();
}

QImage PaintCoolBarBackground(int Height, const QColor& Gradient) {
    // From 8 up, b is at least 1, which the division by b in the lower half needs.
    if (Height <= 7) return {};
    QImage strip(1, Height, QImage::Format_RGB32);
    strip.fill(Gradient);
    const int m = Height / 2, b = m - 3;
    const QColor a = DarkenColor(Gradient, -4.5);
    // Runs upwards from the middle to row 3; the three rows above are set one by one. For Height
    // 24, m is 12 and b is 9, so rows 11 to 3 go from 0 to -5 percent. With b = 1 the divisor b -
    // 1 would be zero, hence the test.
    for (int k = 0; k < b; ++k) strip.setPixelColor(0, m - 1 - k, DarkenColor(a, b > 1 ? -5.0 * k / (b - 1) : 0));
    const QColor a2 = DarkenColor(a, -5);
    strip.setPixelColor(0, 2, DarkenColor(a2, -1.25));
    strip.setPixelColor(0, 1, DarkenColor(a2, -2.5));
    strip.setPixelColor(0, 0, DarkenColor(a2, -3.75));
    for (int k = 0; k <= b && m + k < Height; ++k) strip.setPixelColor(0, m + k, DarkenColor(Gradient, -double(k) / b));
    const QColor g2 = DarkenColor(Gradient, -4);
    strip.setPixelColor(0, Height - 2, g2);
    strip.setPixelColor(0, Height - 1, DarkenColor(g2, 9));
    return strip;
}

void DrawUsageBar(QImage& Bitmap, int W, QString& Hint, int64_t Total, int64_t Free) {
    if (W <= 4) return;
    static const uint32_t normal[11] = {0xFFD700, 0xFFCC00, 0xFFC700, 0xFFBC00, 0xFBB600, 0xFBB600,
                                        0xB27A00, 0xB27A00, 0xB97D00, 0xC08000, 0xE0A400};
    static const uint32_t full[11] = {0xBBBBFF, 0xABABFF, 0xA3A3FF, 0x8D8DFF, 0x8282FF, 0x8282FF,
                                      0x0E0EEB, 0x1010EB, 0x1313ED, 0x1717EE, 0x5A5AFD};
    const int H = 13;
    // The format needs an alpha channel because the four corners are made transparent at the end.
    Bitmap = QImage(W, H, QImage::Format_ARGB32);
    Bitmap.fill(FromColorRef(0xFBFBFB));
    const QColor border = FromColorRef(0xB4B4B4);  // the active-border colour of the classic scheme
    const QColor outer = DarkenColor(border, 5), inner = DarkenColor(border, -17.5);
    for (int x = 0; x < W; ++x) {
        Bitmap.setPixelColor(x, 0, outer);
        Bitmap.setPixelColor(x, H - 1, outer);
        if (x >= 1 && x <= W - 2) {
            Bitmap.setPixelColor(x, 1, inner);
            Bitmap.setPixelColor(x, H - 2, inner);
        }
    }
    for (int y = 0; y < H; ++y) {
        Bitmap.setPixelColor(0, y, outer);
        Bitmap.setPixelColor(W - 1, y, outer);
        if (y >= 1 && y <= H - 2) {
            Bitmap.setPixelColor(1, y, inner);
            Bitmap.setPixelColor(W - 2, y, inner);
        }
    }
    Hint.clear();
    if (Total > 0) {
        const double used = double(Total - Free);
        const int p = int(std::lround(used / double(Total) * 100.0));
        Hint = QString::number(p) + "%";
        if (Total >= Free) {
            // The rounded percentage decides, so 90.4 percent used still takes the normal colours
            // and 91 the full ones.
            const uint32_t* pal = p > 90 ? full : normal;
            // The fill lies within columns 1 to W - 2. With Total 1000, Free 250 and W 102 the
            // hint is 75% and l is 75.
            const int l = int(std::lround(used / double(Total) * (W - 2)));
            for (int k = 0; k < l; ++k) {
                const double half = l / 2.0;
                // The change is 0 at the left end and 17 percent in the middle of the filled part,
                // giving it a rounded look: for l = 40, column k = 20 gets the full 17 and k = 39
                // gets 0.85.
                const double light = (1.0 - std::abs(half - k) / half) * 17.0;
                for (int row = 1; row <= 11; ++row)
                    Bitmap.setPixelColor(k + 1, row, DarkenColor(FromColorRef(pal[row - 1]), -light));
            }
        }
    }
    for (const QPoint c : {QPoint(0, 0), QPoint(W - 1, 0), QPoint(0, H - 1), QPoint(W - 1, H - 1)})
        Bitmap.setPixelColor(c, Qt::transparent);
}

void ShowUsageBar(QLabel* Image, int W, int64_t Total, int64_t Free) {
    if (!Image) return;
    QImage bar;
    QString hint;
    DrawUsageBar(bar, W, hint, Total, Free);
    // The bar stays null for a W of 4 or less; the label then keeps its old picture and tooltip.
    if (bar.isNull()) return;
    Image->setPixmap(QPixmap::fromImage(bar));
    Image->setToolTip(hint);
}

QImage DrawImageShadow(const QSize& PictureSize, const QSize& ControlSize, const QColor& FrameColor, bool WithShadow) {
    QSize s = PictureSize;
    if (s.width() > ControlSize.width() || s.height() > ControlSize.height()) s = s.scaled(ControlSize, Qt::KeepAspectRatio);
    // Tested after scaling, since a very flat picture can shrink to nothing: 4000 x 2 in a 100 x
    // 100 control becomes 100 x 0.
    if (s.width() < 1 || s.height() < 1 || !WithShadow) return {};
    QImage plate(s.width() + 7, s.height() + 7, QImage::Format_RGB32);
    plate.fill(FrameColor);
    ShadeEdges(plate, 0.5, 4.0, 4.0);
    return plate;
}

// Works on a copy, so Source is unchanged. On images large enough for an interior, only the rim
// keeps shaded pixels of Source, as ShadeEdges fills the inside with one colour.
QImage DrawShadedRect(const QImage& Source) {
    if (Source.isNull()) return {};
    QImage img = Source.convertToFormat(QImage::Format_RGB32);
    ShadeEdges(img, 1.0, 2.5, 2.5);
    return img;
}
