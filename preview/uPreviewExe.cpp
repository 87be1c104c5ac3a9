/*
 * Shows a program file's icon, name, type and version texts in a header over a two-column table,
 * or paints the same data into a thumbnail. Both paths go through Scan, which reads the resources
 * beside the window's thread and decodes the icon once that work is over. The frame can be
 * destroyed while Scan waits, so each caller holds a QPointer to it and touches no member after
 * Scan until that pointer is checked. An icon that cannot be had is replaced by the one Draw48Icon
 * paints, and the names are shown all the same.
 */
#include "preview/uPreviewExe.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

#include "common/e_uLanguage.h"
#include "common/uDecodeHelper.h"
#include "common/uIcoFile.h"
#include "common/uPictureKinds.h"
#include "gui/uBitmap.h"
#include "gui/uGuiFunctions.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "preview/uPreviewSource.h"
#include "engine/e_uFailures.h"

namespace {
// Resource sections this large are not scanned for thumbnails.
constexpr int64_t kThumbnailSectionLimit = 16 * 1024 * 1024;
}  // namespace

TfrPreviewExe::TfrPreviewExe(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewExe"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* pnHeader = new QWidget(this);
    pnHeader->setObjectName(QStringLiteral("pnHeader"));
    // 81 pixels: the layout's margins of 16 above and 8 below leave 57 for the 48-pixel icon and
    // the two labels.
    pnHeader->setFixedHeight(57 + 16 + 8);
    auto* h = new QHBoxLayout(pnHeader);
    h->setContentsMargins(16, 16, 16, 8);
    h->setSpacing(24);
    imgIcon = new QLabel(pnHeader);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setFixedSize(48, 48);
    imgIcon->setAlignment(Qt::AlignCenter);
    h->addWidget(imgIcon, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    lblName = new QLabel(QStringLiteral("Name"), pnHeader);
    lblName->setObjectName(QStringLiteral("lblName"));
    lblType = new QLabel(QStringLiteral("Type"), pnHeader);
    lblType->setObjectName(QStringLiteral("lblType"));
    names->addWidget(lblName);
    names->addWidget(lblType);
    names->addStretch(1);
    h->addLayout(names, 1);
    v->addWidget(pnHeader);

    auto* pnProperties = new QWidget(this);
    pnProperties->setObjectName(QStringLiteral("pnProperties"));
    auto* p = new QVBoxLayout(pnProperties);
    p->setContentsMargins(16, 8, 16, 16);
    shBorder = new QFrame(pnProperties);
    shBorder->setObjectName(QStringLiteral("shBorder"));
    auto* b = new QVBoxLayout(shBorder);
    // The one-pixel margin keeps the tree from covering the border that the style sheet draws on
    // shBorder.
    b->setContentsMargins(1, 1, 1, 1);
    lvMain = new QTreeWidget(shBorder);
    lvMain->setObjectName(QStringLiteral("lvMain"));
    lvMain->setFrameShape(QFrame::NoFrame);
    lvMain->setRootIsDecorated(false);
    lvMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvMain->header()->setSectionsClickable(false);
    lvMain->setColumnCount(2);
    lvMain->setColumnWidth(0, 160);
    lvMain->setColumnWidth(1, 120);
    b->addWidget(lvMain);
    p->addWidget(shBorder);
    v->addWidget(pnProperties, 1);
    ChangeInterfaceStyle(palette().color(QPalette::Window));
    hide();
}

void TfrPreviewExe::ChangeInterfaceStyle(const QColor& aPanelColor) {
    // The tree inside is a QFrame too, so the selector names shBorder; a plain QFrame rule would
    // give the tree a border as well.
    shBorder->setStyleSheet(QStringLiteral("QFrame#shBorder { border: 1px solid %1; }").arg(aPanelColor.name()));
}

QImage TfrPreviewExe::Scan(int FileNumber, bool ForThumbnail, TExeScan& Result) {
    TfrPreview_main* host = Host();
    TPreviewedFile& job = ForThumbnail ? host->ThumbnailFile : host->PreviewedFile;
    // The host's job may already stand for another file; then nothing is read and Result stays as
    // the caller passed it.
    if (job.FileIndex != FileNumber) return QImage();
    const TPreviewSource found(FileNumber);
    // The resources are read beside the window's thread (the host's WorkBeside).
    auto progress = std::make_shared<std::atomic<double>>(0.0);
    // The work uses locals of this call by reference, so it must be over when WorkBeside returns.
    const bool ran = host->WorkBeside(
        job,
        [&] {
            Result = TExeScan();
            TPreviewSource source(found);
            TExeResourceReader reader(
                [&source](int64_t Offset, void* Buffer, int64_t Count) { return source.ReadAt(Offset, Buffer, Count); },
                source.Size(), [] { return IsWorkCancelled(); });
            int64_t offset = 0, size = 0;
            // For a thumbnail, a section of 16 MiB or more is left unscanned, which gives no icon
            // and no version texts; a preview scans it whatever its size.
            if (reader.LocateResources(offset, size) && (!ForThumbnail || size < kThumbnailSectionLimit)) {
                std::function<void(double)> shown;
                // Relaxed order is enough because the number only drives the progress display and
                // no other data is read on the strength of it.
                if (!ForThumbnail) shown = [progress](double v) { progress->store(v, std::memory_order_relaxed); };
                reader.ScanResources(offset, size, Result, shown);
            }
        },
        progress.get());
    // Work that did not run to its end may have left part of a result, so all of it is dropped.
    if (!ran) Result = TExeScan();
    // The best icon that loads; a damaged one gives way to the next best.
    std::vector<TExeIcon> icons = std::move(Result.Icons);
    // A moved-from vector has no specified content; clearing it makes sure the caller gets the
    // strings without icons.
    Result.Icons.clear();
    while (!icons.empty()) {
        const int best = TExeResourceReader::ChooseBestIcon(icons);
        const std::vector<uint8_t>& f = icons[size_t(best)].IconFile;
        // An icon whose picture is larger than the program decodes (by the picture's own
        // header, not the directory) is passed over.
        QImage picture;
        if (GetIcoLargestImagePixels(f) <= uint64_t(MaxPixelsDecodedInProgram))
            picture = QImage::fromData(f.data(), int(f.size()), "ICO");
        if (!picture.isNull()) return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Each pass either returns or removes one candidate, so the loop ends, at the latest with
        // no icon left and a null image returned.
        icons.erase(icons.begin() + best);
    }
    return QImage();
}

bool TfrPreviewExe::PreviewFile(const std::string& FileName, bool) {
    QPointer<TfrPreviewExe> self(this);
    TExeScan scan;
    QImage icon;
    try {
        icon = Scan(Host()->PreviewedFile.FileIndex, false, scan);
    } catch (...) {
        // The failure is only noted: the icon stays null and the preview goes on with the
        // replacement icon, the name and the type.
        NoteCaughtException("preview of program " + FileName);
    }
    if (!self) return false;
    if (!icon.isNull()) {
        PumpMessages();
        imgIcon->setPixmap(QPixmap::fromImage(icon));
    } else {
        QImage plate(48, 48, QImage::Format_ARGB32_Premultiplied);
        plate.fill(Qt::transparent);
        Host()->Draw48Icon(FileName, 0, 0, plate);
        imgIcon->setPixmap(QPixmap::fromImage(plate));
    }
    lblName->setText(Q(FileName));
    lblType->setText(Q(Host()->GetFileType(FileName, false)));
    lvMain->clear();
    // The second column is fitted once, at the first file, so later files leave the widths alone.
    // With a viewport of 400 it becomes 400 - 160 - 20 = 220; a result of 49 or less keeps the
    // initial 120.
    if (FirstStart) {
        FirstStart = false;
        const int w = lvMain->viewport()->width() - lvMain->columnWidth(0) - 20;
        if (w > 49) lvMain->setColumnWidth(1, w);
    }
    lvMain->setHeaderLabels({PM(41), PM(42)});
    // Label and value are paired by position alone: message 20 + k names string k, so the two
    // orders must stay in step. The tree owns the rows, and clear() above deletes those of the
    // file before.
    for (int k = 0; k < ExeVersionKeyCount; ++k)
        new QTreeWidgetItem(lvMain, {PM(size_t(20 + k)), Q(scan.Strings[size_t(k)])});
    return true;
}

bool TfrPreviewExe::GetThumbnail(TThumbnailJob& Job) {
    QPointer<TfrPreviewExe> self(this);
    TExeScan scan;
    QImage icon;
    try {
        icon = Scan(Host()->ThumbnailFile.FileIndex, true, scan);
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
    }
    if (!self) return false;
    // A QImage with a zero side is null and cannot be painted on, hence at least one pixel each
    // way.
    const int w = std::max(Job.Width, 1), h = std::max(Job.Height, 1);
    Job.DestBMP = QImage(w, h, QImage::Format_RGB32);
    Job.DestBMP.fill(Job.bgColor);
    const QColor band = QColor::fromRgb(GetDarkWindowColor());
    QPainter p(&Job.DestBMP);
    p.fillRect(0, 0, w, 34, band);
    // The icon resampled to 24 x 24 on the band.
    QImage plate(icon.isNull() ? QSize(48, 48) : icon.size(), QImage::Format_ARGB32_Premultiplied);
    // Filled with the band's colour, not left transparent, so the icon's soft edges blend with the
    // band before the scaling.
    plate.fill(band);
    if (!icon.isNull()) {
        QPainter ip(&plate);
        ip.drawImage(0, 0, icon);
    } else {
        Host()->Draw48Icon(Job.FileName, 0, 0, plate);
    }
    p.drawImage(6, 6, plate.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QFont font = p.font();
    font.setPointSize(7);
    p.setFont(font);
    p.setPen(QColor::fromRgb(GetLightWindowTextColor()));
    const int line = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    auto text = [&p, line](const QString& s, const QRect& r) {
        // Left-to-right text too wide for its rectangle ends in an ellipsis; right-to-left text is
        // passed on whole.
        const QString shown = IsRightToLeft ? s : p.fontMetrics().elidedText(s, Qt::ElideRight, r.width());
        CanvasDrawText(p, shown, r, line, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine);
    };
    // The rectangles are given by two corners, not by a size, so the second point is what keeps
    // the text 6 pixels from the right and bottom edges.
    text(Q(Job.FileName), QRect(QPoint(36, 6), QPoint(w - 6, h - 6)));
    text(Q(Host()->GetFileType(Job.FileName, false)), QRect(QPoint(36, 20), QPoint(w - 6, h - 6)));
    font.setPointSize(6);
    p.setFont(font);
    for (int i = 0; i < ExeVersionKeyCount; ++i) {
        // Rows stand 12 pixels apart from just below the 34-pixel band. At a height of 120 the
        // tops run from 36 to 108, seven rows; the next, at 120, lies past 114 and ends the loop.
        const int y = 36 + 12 * i;
        if (y > h - 6) break;
        text(PM(size_t(20 + i)), QRect(QPoint(6, y), QPoint(50, h - 6)));
        text(Q(scan.Strings[size_t(i)]), QRect(QPoint(58, y), QPoint(w - 6, h - 6)));
    }
    return true;
}
