// The hex and text view of the properties dialog's data-stream page.
#pragma once

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "sectortools/uHexByteSource.h"
#include "sectortools/uHexEncoding.h"
#include "sectortools/uHexLayout.h"

// A read-only hex and text view over bytes read on demand: 16 bytes a line, the offset,
// the bytes in hex and as text in a chosen encoding; a line marks each sector start when a
// sector size is set. The bytes come through the sector tools' byte source and page cache,
// the lines through their layout. It reads the lines it shows outside painting (a read may
// let events be handled) and moves to a byte, a sector or a line.
class THexStreamView : public QAbstractScrollArea {
public:
    explicit THexStreamView(QWidget* parent) : QAbstractScrollArea(parent) {
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Refresh(); });
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] { viewport()->update(); });
        SetEncoding(0);
    }
    // Reads Count bytes from Offset; fewer bytes than asked are shown as zero bytes.
    std::function<std::vector<uint8_t>(int64_t Offset, int64_t Count)> OnRead;
    int64_t Size = 0;
    int SectorSize = 0;

    void Open(int64_t aSize, int aSectorSize) {
        Size = std::max<int64_t>(0, aSize);
        SectorSize = aSectorSize;
        FLayout.SetDataSize(Size);
        FLayout.SetBytesPerSector(SectorSize);
        // Fewer bytes than asked read as zero bytes.
        FCache.SetSource(std::make_shared<THexCallbackSource>(
            Size, [this](uint8_t* Buffer, uint32_t Count, int64_t Position, uint32_t& ReadCount) {
                ReadCount = 0;
                if (!OnRead) return false;
                const std::vector<uint8_t> b = OnRead(Position, Count);
                ReadCount = uint32_t(std::min<size_t>(b.size(), Count));
                if (ReadCount > 0) std::memcpy(Buffer, b.data(), ReadCount);
                return ReadCount > 0;
            }));
        verticalScrollBar()->setValue(0);
        UpdateRange();
        Refresh();
    }
    // The encodings of the text column in a list, a separator line after the first group;
    // the view follows the list's choice.
    void FillEncodingsList(QComboBox* Box, const QString& Separator) {
        const QSignalBlocker block(Box);
        Box->clear();
        const auto& list = HexEncodings();
        for (size_t i = 0; i < list.size(); ++i) {
            if (int(i) == kHexEncodingFirstGroup) Box->addItem(Separator, -1);
            Box->addItem(QString::fromStdString(list[i].Caption), int(i));
        }
        Box->setCurrentIndex(0);
        QObject::connect(Box, &QComboBox::currentIndexChanged, this, [this, Box](int i) {
            const int e = Box->itemData(i).toInt();
            if (e < 0) {  // the separator is no encoding: the one before it
                Box->setCurrentIndex(i > 0 ? i - 1 : 0);
                return;
            }
            SetEncoding(e);
        });
    }
    void SetEncoding(int Index) {
        const auto& list = HexEncodings();
        if (Index >= 0 && size_t(Index) < list.size()) FEncoding = list[size_t(Index)];
        Refresh();
    }
    const THexEncoding& Encoding() const { return FEncoding; }
    // Reads what it shows again (bytes that were not read before may have come).
    void Reload() {
        FCache.Invalidate();
        Refresh();
    }
    int64_t TopLine() const { return verticalScrollBar()->value(); }
    void GoToLine(int64_t Line) {
        verticalScrollBar()->setValue(int(std::clamp<int64_t>(Line, 0, verticalScrollBar()->maximum())));
    }
    void GoToByte(int64_t Offset) { GoToLine(THexLayout::LineOfByte(Offset)); }
    void GoToSector(int64_t Sector) { GoToByte(Sector * (SectorSize > 0 ? SectorSize : 512)); }
    // The text of line Line (tests read what the view shows).
    QString LineText(int64_t Line) {
        const int64_t start = THexLayout::FirstByteOfLine(Line);
        const int count = FLayout.BytesInLine(Line);
        if (count <= 0 || !OnRead) return {};
        std::vector<uint8_t> b(size_t(count), 0);
        FCache.Read(start, b.data(), count);
        QString hex, text;
        for (uint8_t c : b) hex += QStringLiteral("%1 ").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        if (FEncoding.CharWidth == 2) {
            for (size_t i = 0; i + 1 < b.size(); i += 2) text += Shown(char32_t(b[i] | (b[i + 1] << 8)));
        } else {
            for (uint8_t c : b) text += Shown(FEncoding.ByteToChar[c]);
        }
        return QStringLiteral("%1  %2 %3").arg(start, 12, 16, QLatin1Char('0')).arg(hex.leftJustified(48)).arg(text);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        UpdateRange();
        Refresh();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
        const int h = fontMetrics().height();
        const int64_t first = verticalScrollBar()->value();
        const int x = -horizontalScrollBar()->value() + 4;
        for (int row = 0; row * h < viewport()->height(); ++row) {
            const int64_t line = first + row;
            if (FLayout.BytesInLine(line) == 0) break;
            if (SectorSize > 0 && (line == 0 || FLayout.StartsSector(line))) {
                p.setPen(palette().color(QPalette::Mid));
                p.drawLine(0, row * h, viewport()->width(), row * h);
            }
            p.setPen(palette().color(QPalette::Text));
            if (row < FLines.size()) p.drawText(x, row * h + fontMetrics().ascent(), FLines[row]);
        }
    }

private:
    static QChar Shown(char32_t c) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c > 0xFFFF || (c >= 0xD800 && c < 0xE000))
            return QLatin1Char('.');
        return QChar(char16_t(c));
    }
    // Reads the visible lines outside painting: reading may let events be handled.
    void Refresh() {
        if (FRefreshing) return;
        FRefreshing = true;
        QStringList lines;
        const int h = std::max(1, fontMetrics().height());
        const int64_t first = verticalScrollBar()->value();
        for (int row = 0; row * h < viewport()->height() + h; ++row) {
            if (FLayout.BytesInLine(first + row) == 0) break;
            lines << LineText(first + row);
        }
        FLines = lines;
        FRefreshing = false;
        viewport()->update();
    }
    QStringList FLines;
    bool FRefreshing = false;
    THexEncoding FEncoding;
    THexLayout FLayout;
    THexPageCache FCache;
    void UpdateRange() {
        const int h = std::max(1, fontMetrics().height());
        const int64_t lines = FLayout.LineCount();
        const int visible = std::max(1, viewport()->height() / h);
        verticalScrollBar()->setRange(0, int(std::min<int64_t>(INT32_MAX, std::max<int64_t>(0, lines - visible))));
        verticalScrollBar()->setPageStep(visible);
        horizontalScrollBar()->setRange(0, std::max(0, fontMetrics().horizontalAdvance(QString(80, QLatin1Char('0'))) -
                                                           viewport()->width()));
    }
};
