// Drawing of the file list's rows in the icon styles, the tiles and the thumbnails. The
// delegate reads the model's roles only; a thumbnail is the JPEG kept in the found-file
// entry, decoded when its row is drawn.
#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "common/e_uLanguage.h"
#include "gui/uListViews.h"
#include "gui/uSystemIcons.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "common/uMessagesHold.h"
#include "mainwindow/uFileList.h"

// The cell of one item in the styles that place items on a grid.
QSize FileListGridSize(int style) {
    switch (style) {
    case vsLargeIcons: return {100, 48 + 46};
    case vsIcons: return {84, 32 + 40};
    case vsTile: return {260, 60};
    case vsThumbnails: return {134, 114 + 42};
    case vsList: return {230, 20};
    default: return {};
    }
}
int FileListIconSize(int style) {
    switch (style) {
    case vsLargeIcons:
    case vsTile: return 48;
    case vsIcons: return 32;
    case vsThumbnails: return 48;  // the icon drawn for a row without a thumbnail
    default: return 16;
    }
}

namespace {

// ---------------------------------------------------------------------------
// Drawing of the icon styles, the tiles and the thumbnails (reads roles only).
class TFileItemDelegate : public QStyledItemDelegate {
public:
    explicit TFileItemDelegate(TfrFileList* frame) : QStyledItemDelegate(frame), FFrame(frame) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TMessagesHold hold;  // no events handled while the view draws or lays out
        if (index.data(TDriveListModel::IsGroupRole).toBool()) {
            const QWidget* w = option.widget;
            const int width = w ? std::max(w->width() - 24, 100) : 400;
            return QSize(width, option.fontMetrics.height() + 12);
        }
        const QSize g = FileListGridSize(FFrame->ViewStyle);
        if (FFrame->ViewStyle == vsTile && IsDrivesCategory(CurrentViewCategory))
            return QSize(DriveTileWidth(option, g.width()), g.height());
        if (FFrame->ViewStyle != vsDetails && g.isValid()) return g;
        return QStyledItemDelegate::sizeHint(option, index);
    }

    // The drives' tiles, one width for all: as wide as the longest of their texts needs
    // ("Not readable by this user" in a longer language), at least Least, and no wider
    // than the view's group rows.
    int DriveTileWidth(const QStyleOptionViewItem& option, int Least) const {
        const QAbstractItemModel* m = FFrame->Model();
        const QFontMetrics fm(option.font);
        int text = 0;
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, 0);
            if (i.data(TDriveListModel::IsGroupRole).toBool()) continue;
            for (const int role : {int(Qt::DisplayRole), int(TFileListModel::TileMiddleRole), int(TFileListModel::TileLastRole)})
                text = std::max(text, fm.horizontalAdvance(i.data(role).toString().trimmed()));
        }
        const int need = DriveTileTextMargins + text;
        const QWidget* w = option.widget;
        return std::clamp(need, Least, w ? std::max(w->width() - 24, Least) : need);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TMessagesHold hold;  // no events handled while the view draws or lays out
        try {
            if (index.data(TDriveListModel::IsGroupRole).toBool()) {
                DrawGroupRow(p, option, index.data(Qt::DisplayRole).toString());
                return;
            }
            switch (FFrame->ViewStyle) {
            case vsThumbnails: PaintThumbnail(p, option, index); return;
            case vsTile: PaintTile(p, option, index); return;
            case vsLargeIcons:
            case vsIcons: PaintIcon(p, option, index); return;
            default: QStyledItemDelegate::paint(p, option, index); return;
            }
        } catch (...) {
            // Painting only: the next paint draws the row again; no data changes.
        }
    }

private:
    void PaintBackground(QPainter* p, const QStyleOptionViewItem& option) const {
        const QWidget* w = option.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, p, w);
    }
    QColor CaptionColour(const QStyleOptionViewItem& o, const QModelIndex& index) const {
        if (o.state & QStyle::State_Selected)
            return o.palette.color(o.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive,
                                   QPalette::HighlightedText);
        const QVariant fg = index.data(Qt::ForegroundRole);
        if (fg.canConvert<QBrush>() && fg.value<QBrush>().style() != Qt::NoBrush) return fg.value<QBrush>().color();
        return o.palette.color(QPalette::Text);
    }

    // The icon centred at the top of the cell, the caption wrapped below it, its last line
    // cut short with an ellipsis.
    void PaintIcon(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        const QString caption = o.text.trimmed();
        const QIcon icon = o.icon;
        o.text.clear();
        o.icon = QIcon();
        PaintBackground(p, o);
        const int size = FileListIconSize(FFrame->ViewStyle);
        const QRect cell = option.rect;
        const QRect pic(cell.left() + (cell.width() - size) / 2, cell.top() + 2, size, size);
        const bool selected = (option.state & QStyle::State_Selected) && (option.state & QStyle::State_Active);
        const bool unreadable = index.data(TFileListModel::UnreadableRole).toBool();
        icon.paint(p, pic, Qt::AlignCenter, unreadable ? QIcon::Disabled : selected ? QIcon::Selected : QIcon::Normal);
        p->setFont(o.font);
        p->setPen(CaptionColour(option, index));
        DrawWrappedCaption(p, QRect(cell.left() + 2, pic.bottom() + 4, cell.width() - 4, cell.bottom() - pic.bottom() - 3),
                           caption, option.direction);
    }

    void PaintThumbnail(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        o.text.clear();
        o.icon = QIcon();
        PaintBackground(p, o);
        const QRect cell = option.rect;
        const QRect box(cell.left() + (cell.width() - 114) / 2, cell.top() + 4, 114, 114);
        QImage image = index.data(TFileListModel::ThumbnailRole).value<QImage>();
        const QString text = index.data(TFileListModel::ThumbnailTextRole).toString();
        if (image.isNull() && !text.isEmpty()) {
            image = QImage(114, 114, QImage::Format_RGB32);
            image.fill(QColor(0xF7, 0xF7, 0xF7));
            QPainter tp(&image);
            tp.setPen(QColor(0x60, 0x60, 0x60));
            tp.setFont(o.font);
            tp.drawText(image.rect().adjusted(6, 6, -6, -6), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        }
        if (!image.isNull()) {
            const QSize sz = image.size().boundedTo(box.size());
            if (sz != image.size()) image = image.scaled(sz, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const QRect pic(box.left() + (box.width() - image.width()) / 2,
                            box.top() + (box.height() - image.height()) / 2, image.width(), image.height());
            // A soft shadow from 2 pixels above and left to 4 pixels below and right.
            const QRect shade = pic.adjusted(-2, -2, 4, 4);
            for (int k = 0; k < 3; ++k)
                p->fillRect(shade.adjusted(k, k, -k + 0, -k + 0), QColor(0, 0, 0, 18));
            p->fillRect(pic.adjusted(-1, -1, 1, 1), QColor(0xD0, 0xD0, 0xD0));
            p->drawImage(pic.topLeft(), image);
            if (index.data(TFileListModel::IsDeletedRole).toBool()) {
                const TImageList* il = ImageList(48);
                const QPixmap mark = il ? il->Picture(1) : QPixmap();
                if (!mark.isNull()) {
                    const int x = IsRightToLeft ? pic.right() + 1 - mark.width() + 8 : pic.left() - 8;
                    p->drawPixmap(x, pic.bottom() + 1 - mark.height() - 2, mark);
                }
            }
        } else {
            const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
            icon.paint(p, QRect(box.center() - QPoint(23, 23), QSize(48, 48)));
        }
        p->setFont(o.font);
        p->setPen(CaptionColour(option, index));
        DrawWrappedCaption(p, QRect(cell.left() + 2, box.bottom() + 4, cell.width() - 4, cell.bottom() - box.bottom() - 4),
                           index.data(Qt::DisplayRole).toString(), option.direction);
    }

    void PaintTile(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        TTileContent tile;
        tile.Icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (index.data(TFileListModel::UnreadableRole).toBool()) tile.Icon = QIcon(tile.Icon.pixmap(48, QIcon::Disabled));
        tile.Caption = index.data(Qt::DisplayRole).toString().trimmed();
        tile.Middle = index.data(TFileListModel::TileMiddleRole).toString();
        tile.Last = index.data(TFileListModel::TileLastRole).toString();
        tile.DriveNumber = index.data(TFileListModel::DriveNumberRole).toInt();
        const int f = index.data(TFileListModel::FileNumberRole).toInt();
        if (!Files.IsWrongNumber(f)) {
            tile.Compressed = Files.List[size_t(f)].FileInfo.Atributes.blnCompressed;
            tile.Encrypted = Files.List[size_t(f)].FileInfo.Atributes.blnEncrypted;
        }
        // The item's own background first: the tile routine's plain background option draws no
        // selection under some styles, which would leave its highlighted text unreadable.
        QStyleOptionViewItem back(o);
        back.text.clear();
        back.icon = QIcon();
        PaintBackground(p, back);
        DrawDriveTile(p, o, tile, FFrame->FDiskSizes, Drives, Settings.Main.EncryptedInColor);
    }

    TfrFileList* FFrame;
};

}  // namespace

QStyledItemDelegate* CreateFileItemDelegate(TfrFileList* frame) { return new TFileItemDelegate(frame); }
