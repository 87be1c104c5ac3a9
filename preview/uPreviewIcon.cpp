/*
 * Puts one still picture and an optional line of text into two stacked labels. PreviewFile settles
 * the text first, then asks the host's OnGetIcon for the picture, and turns to the image list only
 * when that callback is unset. The text comes through the host's IconNoteFile and IconNote, so
 * both must be set before the call, which uses them up.
 */
#include "preview/uPreviewIcon.h"

#include <QLabel>
#include <QVBoxLayout>

#include "gui/uBitmap.h"
#include "gui/uSystemIcons.h"

TfrPreviewIcon::TfrPreviewIcon(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewIcon"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setAlignment(Qt::AlignCenter);
    // Without this the layout could not shrink the label below its pixmap's size.
    imgIcon->setMinimumSize(1, 1);
    l->addWidget(imgIcon, 1);
    lblNote = new QLabel(this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblNote->setWordWrap(true);
    lblNote->setContentsMargins(6, 3, 6, 12);
    lblNote->hide();
    // Equal stretch halves the pane while the note shows; hidden, it leaves the icon all the room.
    l->addWidget(lblNote, 1);
}

bool TfrPreviewIcon::PreviewFile(const std::string&, bool) {
    try {
        const QColor bg = palette().color(QPalette::Window);
        TfrPreview_main* host = Host();
        // The note of a previewer that refused this very file, said once.
        const bool noted = host->IconNoteFile >= 0 && host->IconNoteFile == host->PreviewedFile.FileIndex;
        lblNote->setText(noted ? host->IconNote : QString());
        lblNote->setVisible(noted && !host->IconNote.isEmpty());
        // Reset even without a match: a note for file 7 is dropped when file 8 is previewed.
        host->IconNoteFile = -1;
        host->IconNote.clear();
        if (host->OnGetIcon) {
            QImage picture;
            // A set callback has the last word: its failure empties the label and never reaches
            // the list below.
            if (!host->OnGetIcon(picture, bg, host->PreviewedFile.IsRecoveryListPreview) || picture.isNull()) {
                imgIcon->clear();
                return false;
            }
            imgIcon->setPixmap(QPixmap::fromImage(picture));
            return true;
        }
        const TPreviewLink& link = PreviewLink();
        const int n = host->PreviewedFile.FileIndex;
        const int index = GetFileIconIndex(QString::fromStdString(link.GetFileName(n)), link.GetFileDeleted(n),
                                           link.GetFileIsFolder(n), false, false);
        const TImageList* il = ImageList(48);
        if (!il || index < 0) return false;
        QPixmap picture;
        GetImageListPicture(*il, index, picture, bg);
        if (picture.isNull()) return false;
        imgIcon->setPixmap(picture);
        return true;
    } catch (...) {
        // The icon only: without it the pane stays empty, never wrong.
        return false;
    }
}
