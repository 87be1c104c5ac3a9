#include "preview/uPreviewImage.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QStyle>

#include "common/uDecodeHelper.h"
#include "gui/uBitmap.h"
#include "gui/uGuiFunctions.h"
#include "gui/uOffThread.h"
#include "preview/uForeignDecoders.h"
#include "preview/uPreviewSource.h"
#include "preview/uRAW.h"
#include "engine/e_uFailures.h"

namespace {

QByteArray Bytes(const TByteDynArray& Data) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(Data.data()), qsizetype(Data.size()));
}

// The found bytes of a job, taken from the host: the job's record may be cleared or replaced
// while the picture is decoded on its thread (a new selection, a details request), so the
// bytes the decoding reads are its own.
TByteDynArray TakeBytes(TPreviewedFile& Job) {
    TByteDynArray bytes = std::move(Job.Data);
    Job.Data = TByteDynArray();
    return bytes;
}
}  // namespace

// ---------------------------------------------------------------------------
// The picture controls

TImageControl::TImageControl(QWidget* Parent, const char* Name) : QWidget(Parent) {
    setObjectName(QString::fromLatin1(Name));
}

void TImageControl::SetPicture(const QImage& Picture) {
    FPicture = Picture;
    update();
}

void TImageControl::SetStretch(bool Stretch) {
    FStretch = Stretch;
    update();
}

QRect TImageControl::PictureRect() const {
    if (FPicture.isNull()) return {};
    QSize s = FPicture.size();
    if (FStretch) s = s.scaled(size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void TImageControl::paintEvent(QPaintEvent*) {
    if (FPicture.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, FStretch);
    p.drawImage(PictureRect(), FPicture);
}

// ---------------------------------------------------------------------------
// The frame

TfrPreviewImage::TfrPreviewImage(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewImage"));
    imgBack = new TImageControl(this, "imgBack");
    imgMain = new TImageControl(this, "imgMain");
    imgMain->raise();
}

void TfrPreviewImage::resizeEvent(QResizeEvent*) {
    // Right to left the plate falls to the other side, as the mirrored layout puts it.
    imgBack->setGeometry(QStyle::visualRect(layoutDirection(), rect(), rect().adjusted(6, 6, -2, -2)));
    imgMain->setGeometry(rect().adjusted(12, 12, -12, -12));
    FrameCanResize(true);
}

void TfrPreviewImage::FrameCanResize(bool SetStretch) {
    const QImage& pic = imgMain->Picture();
    if (pic.isNull()) {
        imgBack->SetPicture(QImage());
        return;
    }
    if (SetStretch) imgMain->SetStretch(pic.width() > imgMain->width() || pic.height() > imgMain->height());
    const QSize shown = imgMain->Stretch() ? imgMain->PictureRect().size() : pic.size();
    imgBack->SetPicture(DrawImageShadow(shown, imgMain->size(), palette().color(backgroundRole()), true));
}

void TfrPreviewImage::ShowPicture(QImage Picture) {
    imgMain->SetPicture(Picture);
    FrameCanResize(true);
}

void TfrPreviewImage::ClearPreview() {
    // The plate stays until the next picture is shown.
    imgMain->SetPicture(QImage());
}

void TfrPreviewImage::AddPopup(QMenu* PopupMenu) { FPopup = PopupMenu; }

void TfrPreviewImage::contextMenuEvent(QContextMenuEvent* Event) {
    if (FPopup) FPopup->popup(Event->globalPos());
    Event->accept();
}

// ---- Turning

void TfrPreviewImage::Turn(int LeftTurns, int RightTurns) {
    QImage pic = imgMain->Picture();
    if (pic.isNull()) return;
    for (int i = 0; i < LeftTurns; ++i) RotateBitmapLeft(pic);
    for (int i = 0; i < RightTurns; ++i) RotateBitmapRight(pic);
    imgMain->SetPicture(pic);
    // A turned picture that no longer fits is shrunk at once, not cut off until a resize.
    FrameCanResize(true);
}

void TfrPreviewImage::RotateLeft() { Turn(1, 0); }
void TfrPreviewImage::Rotate180() { Turn(2, 0); }
void TfrPreviewImage::RotateRight() { Turn(0, 1); }

bool TfrPreviewImage::Command(TPreviewCommand Command, int) {
    try {
        switch (Command) {
        case pcRotateLeft: RotateLeft(); return true;
        case pcRotate180: Rotate180(); return true;
        case pcRotateRight: RotateRight(); return true;
        default: return false;
        }
    } catch (...) {
        // A view command only: the picture stays as it is.
        return false;
    }
}

// ---- Previewing

bool TfrPreviewImage::PreviewFile(const std::string& FileName, bool IsRAW) {
    QPointer<TfrPreviewImage> self(this);
    TfrPreview_main* host = Host();
    QImage picture;
    QSize full;  // the picture's own size
    bool ok = false;
    try {
        if (host->CanPreviewAbort()) return false;
        // Stops a decoding when the frame goes away or the host asks.
        const std::function<bool()> aborted = [self, host] { return !self || host->CanPreviewAbort(); };
        if (IsRAW) {
            TPreviewSource source(host->PreviewedFile.FileIndex);
            source.OnCanAbort = aborted;
            source.OnChangeProgress = [self, host](double p) {
                if (self) host->ChangeProgress(p);
            };
            // Decoded in the decoding helper while the window answers: the pane gets the photo
            // shrunk into its largest size, the full window whole.
            ok = LoadRAWToBitmap(
                source, picture, true, &full,
                [&aborted] {
                    PumpMessages();
                    return aborted();
                },
                host->IsFullScreen);
            if (ok) {
                PumpMessages();
                if (!self) return false;
                ok = !host->CanPreviewAbort();
                if (ok) host->GetImageDetails(full.width(), full.height(), true);
            }
        } else if (host->PrefillPreviewedFile(0, 0, false)) {
            if (!self) return false;
            TPreviewedFile& file = host->PreviewedFile;
            if (!file.Truncated && !file.Data.empty() && !host->CanPreviewAbort()) {
                // Decoded on a thread of its own while the window answers; a picture whose
                // file is no longer the one to show is dropped. The pane shows the picture
                // shrunk into its largest size, as the outside decoders' pictures come; the
                // full window whole.
                const TByteDynArray bytes = TakeBytes(file);
                const std::string ext = PreviewExtension(FileName);
                const bool whole = host->IsFullScreen;
                const QSize box = whole ? QSize() : QSize(ForeignPictureBox, ForeignPictureBox);
                bool decoded = false;
                const bool ran = RunOffGuiThread(
                    [&] {
                        decoded = DecodePicture(ext, Bytes(bytes), picture, box, [] { return IsWorkCancelled(); }, whole,
                                                &full);
                    },
                    aborted);
                if (!self) return false;
                ok = ran && decoded && !host->CanPreviewAbort();
                if (!ok) picture = QImage();
                if (ok) host->GetImageDetails(full.width(), full.height(), true);
            }
        }
        if (!self) return false;
    } catch (...) {
        NoteCaughtException("preview of picture " + FileName);
        ok = false;
    }
    if (!self) return false;
    try {
        ok = ok && picture.width() >= 1 && picture.height() >= 1;
        if (!ok) {
            imgMain->SetPicture(QImage());
            return false;
        }
        // Right to left the picture stays as it is: Qt mirrors the layout, never the pixels.
        ShowPicture(std::move(picture));
        if (host->OnImageReceived) host->OnImageReceived(imgMain->Picture(), full);
        return true;
    } catch (...) {
        NoteCaughtException("preview of picture " + FileName);
        return false;
    }
}

// ---- Thumbnails and details

bool TfrPreviewImage::GetThumbnail(TThumbnailJob& Job) {
    QPointer<TfrPreviewImage> self(this);
    TfrPreview_main* host = Host();
    try {
        if (host->CanThumbnailAbort()) return false;
        const std::function<bool()> aborted = [self, host] { return !self || host->CanThumbnailAbort(); };
        const bool details = Job.ReceiveType & rtDetails;
        QImage picture;
        QSize size;
        bool ok = false;
        if (Job.IsRAW) {
            TPreviewSource source(host->ThumbnailFile.FileIndex);
            source.OnCanAbort = aborted;
            ok = LoadRAWToBitmap(source, picture, true, &size, [&aborted] {
                PumpMessages();
                return aborted();
            });
            if (!self) return false;
        } else {
            if (!host->PrefillThumbnailFile(0, 0, false)) return false;
            if (!self) return false;
            TPreviewedFile& file = host->ThumbnailFile;
            if (file.Truncated || file.Data.empty() || host->CanThumbnailAbort()) return false;
            // Decoded on a thread of its own while the window answers, from bytes of its own;
            // the answer of a job given up meanwhile is dropped.
            const TByteDynArray bytes = TakeBytes(file);
            const std::string ext = PreviewExtension(Job.FileName);
            // Decoded straight at the thumbnail box where the reader can (JPEG scales while
            // decoding), so a large photo costs little; the others are shrunk at once.
            const QSize box = Job.Width > 0 && Job.Height > 0 ? QSize(Job.Width, Job.Height) : QSize();
            bool decoded = false;
            const bool ran = RunOffGuiThread(
                [&] {
                    if (details)
                        decoded = DecodePictureSize(ext, Bytes(bytes), size);
                    else
                        decoded = DecodePicture(ext, Bytes(bytes), picture, box, [] { return IsWorkCancelled(); }, false,
                                                &size);
                },
                aborted);
            if (!self) return false;
            ok = ran && decoded;
        }
        if (!ok || aborted()) return false;
        if (details) Job.Details = host->GetImageDetails(size.width(), size.height(), false);
        if (host->OnImageGetDimensions) {
            int w = size.width(), h = size.height();
            host->OnImageGetDimensions(w, h);
        }
        if (!details) Job.DestBMP = std::move(picture);
        return true;
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}
