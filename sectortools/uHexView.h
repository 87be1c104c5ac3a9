// The hex view: a scroll area that shows a byte source line by line, 16 bytes a line,
// with an offset column, a hex column and a text column, a line above every sector, a
// 64-bit selection and the go-to operations of the hex viewer.
//
// It is built from four pieces: the byte source with its page cache (uHexByteSource.h),
// the geometry without a painter (uHexLayout.h), the column renderers that this file's
// painter calls per visible line, and the key and mouse controllers (uHexViewInput.h). The
// painter draws only the lines that changed: moving the selection repaints the lines it
// left and entered, and scrolling by less than a page moves the drawn pixels and paints
// only the lines that came into view. Any window may host it with its own source.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <memory>

#include "sectortools/uHexByteSource.h"
#include "sectortools/uHexEncoding.h"
#include "sectortools/uHexLayout.h"

class QComboBox;
class QPainter;
class THexKeyNavigator;
class THexMouseController;

// What a renderer needs to draw one line.
struct THexLineData {
    int64_t Line = 0;
    int64_t FirstByte = 0;
    int Count = 0;          // bytes of data in the line
    const uint8_t* Bytes = nullptr;
    const uint8_t* Unread = nullptr;  // the mark of a byte that is no data ("??", or "··" still being read)
    int64_t SelStart = 0;   // the selection, in bytes
    int64_t SelEnd = 0;     // exclusive; equal to SelStart when none
    int Top = 0;            // pixel row of the line
};

// One column of the view.
class THexColumnRenderer {
public:
    virtual ~THexColumnRenderer() = default;
    virtual void RenderLine(QPainter& Painter, const THexLineData& Data) = 0;
};

class THexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit THexView(QWidget* parent = nullptr);
    ~THexView() override;

    // Buffer mode: the view asks OnReadBuffer for every stretch it draws.
    void OpenBuf(int64_t Size, THexCallbackSource::TReadBuffer OnReadBuffer, bool Redraw = true);
    // The same with a callback that marks what it could not read: those bytes show as "??".
    void OpenBuf(int64_t Size, THexCallbackSource::TReadMarked OnReadMarked, bool Redraw = true);
    void SetSource(std::shared_ptr<THexByteSource> Source, bool Redraw = true);
    int64_t DataSize() const { return layout_.DataSize(); }
    THexPageCache& Cache() { return cache_; }
    const THexLayout& Layout() const { return layout_; }

    void SetBytesPerSector(int Bytes);
    int BytesPerSector() const { return layout_.BytesPerSector(); }

    // Moves the line of a byte, a sector's first line or a line to the top (as far as the
    // last page allows).
    void GoToByte(int64_t Offset, bool Redraw = true);
    void GoToSector(int64_t Sector, bool Redraw = true);
    void GoToLine(int64_t Line, bool Redraw = true);
    // The sector of a row's first byte (row 0: the top row); false for a row without data.
    bool GetCurrentSector(int Row, int64_t& Sector) const;
    int64_t TopLine() const { return topLine_; }
    int VisibleLines() const;

    // The selection: Length 0 is none. Scroll brings it into view; FireEvent emits
    // SelectionChanged.
    void SetSelection(int64_t Start, int64_t Length, bool Scroll, bool FireEvent, bool Redraw = true);
    int64_t SelStart() const { return selStart_; }
    int64_t SelLength() const { return selLength_; }
    // The caret (where keys move from) and the selection's anchor.
    int64_t Caret() const { return caret_; }
    int64_t Anchor() const { return anchor_; }
    void SetCaret(int64_t Offset, bool Extend, bool Inclusive);

    // Encodings of the text column: fills a list with the encodings, a separator line after
    // the first group, and follows the list's choice.
    void FillEncodingsList(QComboBox* Box, const QString& Separator);
    void SetEncoding(int Index);
    const THexEncoding& Encoding() const { return encoding_; }

    // The text of one line as drawn: offset, hex and text columns separated by two spaces;
    // a byte that could not be read is "??" in the hex column and "?" in the text column, a
    // byte still being read "··" (two middle dots) and "·".
    QString LineText(int64_t Line);
    // Whether a byte of the lines in view was drawn as still being read.
    bool NotReadYetInView() const;
    // What a pixel of the viewport shows: the byte offset, or -1.
    int64_t ByteAt(const QPoint& Pos) const;

    // Hint texts ("Byte", "Sector %s", "from the start") and colours.
    QString lngByte = QStringLiteral("Byte"), lngSector = QStringLiteral("Sector %s"),
            lngFromStart = QStringLiteral("from the start");
    QColor TextColorBackOffset, TextColorLines, TextColorHex, TextColorHex2;
    // Bytes that could not be read are drawn in this colour.
    QColor TextColorUnreadable = QColor(0xC0, 0x00, 0x00);
    // Bytes still being read are drawn in this colour.
    QColor TextColorNotReadYet = QColor(0x90, 0x90, 0x90);

    int CharWidth() const { return charW_; }
    int LineHeight() const { return lineH_; }
    // Lines painted since the view was created (tests read it to see what was redrawn).
    uint64_t PaintedLines() const { return paintedLines_; }

signals:
    void Scrolled();
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    friend class THexKeyNavigator;
    friend class THexMouseController;
    void UpdateMetrics();
    void UpdateScrollBars();
    void SetTopLine(int64_t Line, bool Redraw);
    void EnsureVisible(int64_t Offset);
    void UpdateByteRange(int64_t First, int64_t LastExclusive);
    int RowTop(int64_t Line) const { return int((Line - topLine_) * lineH_); }

    THexPageCache cache_;
    THexLayout layout_;
    THexEncoding encoding_;
    int64_t topLine_ = 0;
    int64_t selStart_ = 0, selLength_ = 0;
    int64_t caret_ = 0, anchor_ = 0;
    int charW_ = 8, lineH_ = 16, ascent_ = 12;
    bool settingScroll_ = false;
    uint64_t paintedLines_ = 0;
    std::unique_ptr<THexColumnRenderer> columns_[3];
    std::unique_ptr<THexKeyNavigator> keys_;
    std::unique_ptr<THexMouseController> mouse_;
};
