// Drawing and bitmap routines of the program's own pictures.
//
// Right to left: the application's layout direction mirrors widgets and item views, and
// Qt draws text and icons the right way round inside them. The drawing routines here
// therefore never mirror pixels; they keep only the visible right-to-left rules (text
// placed from the right edge of its rectangle, the right-to-left text flags).
// MirrorBitmap and MirrorJpegImage remain for callers that really want a mirrored picture.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <cstdint>

class QPainter;
class QHeaderView;
class QLabel;
class TImageList;

// Colour of splitter lines (set with the interface colours).
extern QColor BorderColor;
// Header sort marks made by the main form.
extern QImage SortAscendingBitmap;
extern QImage SortDescendingBitmap;

// Mirrors in place: with Horizontal left to right, else top to bottom.
void MirrorBitmap(QImage& Bitmap, bool Horizontal);
// Mirrors JPEG bytes (decoded, mirrored, encoded again); empty bytes stay empty.
void MirrorJpegImage(QByteArray& Jpeg, bool Horizontal);

// Text, icons and list pictures on a painter. Right to left nothing is mirrored.
void CanvasTextOut(QPainter& Canvas, int X, int Y, const QString& Text);
// Top-left at the rectangle's left edge, or right to left its right edge minus the text
// width; vertically centred with CenterVertically. Not clipped.
void CanvasTextRect(QPainter& Canvas, const QRect& Rect, const QString& Text, bool CenterVertically);
// Draws with the flags of the current direction (Qt::AlignmentFlag | Qt::TextFlag values).
void CanvasDrawText(QPainter& Canvas, const QString& Text, const QRect& Rect, int FlagsLeftToRight, int FlagsRightToLeft);
void CanvasDrawIcon(QPainter& Canvas, int X, int Y, const QPixmap& Icon);
void CanvasDrawImageListIcon(QPainter& Canvas, int X, int Y, const TImageList& List, int Index);
// The list's picture at Index; right to left on a plate of the background colour.
void GetImageListPicture(const TImageList& List, int Index, QPixmap& Picture, const QColor& Background);

// 90-degree turns: left (x, y) -> (y, w-1-x); right (x, y) -> (h-1-y, x). The format and
// the colour table of indexed pictures (1, 4/8 bits) are kept.
void RotateBitmapLeft(QImage& Bitmap);
void RotateBitmapRight(QImage& Bitmap);
// Scales Graphic to cover W x H (aspect kept, the overflow cut off equally on both sides).
void FitGraphicToBitmap(QImage& Target, const QImage& Graphic, int W, int H);
// From both ends of every row, the pixels of the top-left pixel's colour become 0xFFFEFD.
void MaskBitmapBackground(QImage& Bitmap);
// A new picture of the list's size in the button colour with the top-left 8 x 8 pixels of
// picture Index over it.
QPixmap CreateGlyphFromImageList(const TImageList& List, int Index);

// Decorations.
void SetListViewSortMark(QHeaderView* Header, int Column, bool Ascending, bool UseThemedMarks);
void PaintSplitterLine(QPainter& Canvas, const QRect& Rect, Qt::Orientation Orientation);
// The one-pixel-wide background strip of a tool bar of that height (null for 7 or less).
QImage PaintCoolBarBackground(int Height, const QColor& Gradient);
// The used-space bar: W x 13 pixels; Hint becomes the used percentage and "%" (empty when
// the total is not positive). Corners are transparent.
void DrawUsageBar(QImage& Bitmap, int W, QString& Hint, int64_t Total, int64_t Free);
void ShowUsageBar(QLabel* Image, int W, int64_t Total, int64_t Free);
// The shadow plate drawn behind a picture of PictureSize shown in a control of
// ControlSize (the picture scaled down to fit when larger); a null image without shadow
// or when a side is below 1.
QImage DrawImageShadow(const QSize& PictureSize, const QSize& ControlSize, const QColor& FrameColor, bool WithShadow);
// The frame around a thumbnail: Source shaded at its edges.
QImage DrawShadedRect(const QImage& Source);

// Colour arithmetic of the interface colours: each channel minus round(p * 256 / 100)
// (ties to even), limited to 0..255; a negative p lightens.
QColor DarkenColor(const QColor& Color, double Percent);
