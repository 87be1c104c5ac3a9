#include "preview/uPreviewImage.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QStyle>

#include <atomic>
#include <memory>

#include "common/uDecodeHelper.h"
#include "common/uPictureHeader.h"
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

// The size a picture's header tells, from the found bytes in hand; invalid when it tells none.
QSize HeaderSize(const std::string& Ext, const TByteDynArray& Data) {
    TPictureHeaderSize s;
    return PictureSizeFromHeader(Ext, Data.data(), Data.size(), s) ? QSize(s.Width, s.Height) : QSize();
}

// The same for a found file over the preview's limit, of which nothing was loaded: a few
// pieces of it are read beside the window's thread as the job's reads are (WorkBeside), so
// a command takes the engine lock at once and the read is left to the card. False when the
// job was stopped or moved on meanwhile.
bool FoundFileHeaderSize(TfrPreview_main* Host, TPreviewedFile& Job, const std::string& Ext, QSize& Size) {
    TPreviewSource source(Job.FileIndex);
    QSize size;
    const bool ran = Host->WorkBeside(Job, [&] {
        size = QSize();
        TPictureHeaderSize s;
        const auto bytesAt = [&source](int64_t Offset, uint8_t* Buffer, size_t Count) {
            return !IsWorkCancelled() && source.ReadAt(Offset, Buffer, int64_t(Count)) == int64_t(Count);
        };
        if (PictureSizeFromHeader(Ext, source.Size(), bytesAt, s) && !IsWorkCancelled()) size = QSize(s.Width, s.Height);
    });
    if (ran) Size = size;
    return ran;
}

// Copies a camera RAW photo for its helper beside the window's thread (WorkBeside).
TRunBeside CopyBeside(TfrPreview_main* Host, TPreviewedFile& Job, const std::atomic<double>* Progress = nullptr) {
    QPointer<TfrPreview_main> host(Host);
    return [host, &Job, Progress](const std::function<void()>& Work) { return host && host->WorkBeside(Job, Work, Progress); };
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
    // Without a picture, whether the preview ran to its end for this file, and the size the
    // picture's header tells (invalid when none).
    bool answered = false;
    QSize headerSize;
    try {
        if (host->CanPreviewAbort()) return false;
        // Stops a decoding when the frame goes away or the host asks.
        const std::function<bool()> aborted = [self, host] { return !self || host->CanPreviewAbort(); };
        if (IsRAW) {
            TPreviewSource source(host->PreviewedFile.FileIndex);
            // Copied beside the window's thread, whose progress the pane follows.
            auto progress = std::make_shared<std::atomic<double>>(0.0);
            source.OnChangeProgress = [progress](double p) { progress->store(p, std::memory_order_relaxed); };
            // Decoded in the decoding helper while the window answers: the pane gets the photo
            // shrunk into its largest size, the full window whole.
            ok = LoadRAWToBitmap(
                source, picture, true, &full,
                [&aborted] {
                    PumpMessages();
                    return aborted();
                },
                host->IsFullScreen, CopyBeside(host, host->PreviewedFile, progress.get()));
            if (ok) {
                PumpMessages();
                if (!self) return false;
                ok = !host->CanPreviewAbort();
                if (ok) host->GetImageDetails(full.width(), full.height(), true);
            }
        } else if (host->PrefillPreviewedFile(0, 0, false)) {
            if (!self) return false;
            TPreviewedFile& file = host->PreviewedFile;
            const std::string ext = PreviewExtension(FileName);
            if (!file.Truncated && !file.Data.empty() && !host->CanPreviewAbort()) {
                // Decoded on a thread of its own while the window answers; a picture whose
                // file is no longer the one to show is dropped. The pane shows the picture
                // shrunk into its largest size, as the outside decoders' pictures come; the
                // full window whole. A picture that cannot be shown still has the size its
                // header tells.
                const TByteDynArray bytes = TakeBytes(file);
                const bool whole = host->IsFullScreen;
                const QSize box = whole ? QSize() : QSize(ForeignPictureBox, ForeignPictureBox);
                bool decoded = false;
                const bool ran = RunOffGuiThread(
                    [&] {
                        decoded = DecodePicture(ext, Bytes(bytes), picture, box, [] { return IsWorkCancelled(); }, whole,
                                                &full);
                        if (!decoded && !IsWorkCancelled()) headerSize = HeaderSize(ext, bytes);
                    },
                    aborted);
                if (!self) return false;
                ok = ran && decoded && !host->CanPreviewAbort();
                answered = ran && !host->CanPreviewAbort();
                if (!ok) picture = QImage();
                if (ok) host->GetImageDetails(full.width(), full.height(), true);
            } else if (file.Truncated && !host->CanPreviewAbort()) {
                // Over the preview's limit: only the header is read.
                const bool ran = FoundFileHeaderSize(host, file, ext, headerSize);
                if (!self) return false;
                answered = ran && !host->CanPreviewAbort();
            } else {
                answered = !host->CanPreviewAbort();  // an empty file
            }
        } else {
            answered = self && !host->CanPreviewAbort();  // the file could not be read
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
            // No picture: the information panel hears so, with the size the header tells.
            if (answered && !IsRAW && host->OnImageReceived) host->OnImageReceived(QImage(), headerSize);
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
            ok = LoadRAWToBitmap(
                source, picture, true, &size,
                [&aborted] {
                    PumpMessages();
                    return aborted();
                },
                false, CopyBeside(host, host->ThumbnailFile));
            if (!self) return false;
        } else {
            if (!host->PrefillThumbnailFile(0, 0, false)) return false;
            if (!self) return false;
            TPreviewedFile& file = host->ThumbnailFile;
            const std::string ext = PreviewExtension(Job.FileName);
            if (host->CanThumbnailAbort() || (file.Data.empty() && !(details && file.Truncated))) return false;
            bool ran = false;
            if (file.Truncated) {
                // Over the preview's limit, nothing was loaded: the details give the size the
                // header tells.
                ran = FoundFileHeaderSize(host, file, ext, size);
                ok = size.isValid();
            } else {
                // Decoded on a thread of its own while the window answers, from bytes of its
                // own; the answer of a job given up meanwhile is dropped.
                const TByteDynArray bytes = TakeBytes(file);
                // Decoded straight at the thumbnail box where the reader can (JPEG scales while
                // decoding), so a large photo costs little; the others are shrunk at once.
                const QSize box = Job.Width > 0 && Job.Height > 0 ? QSize(Job.Width, Job.Height) : QSize();
                ran = RunOffGuiThread(
                    [&] {
                        if (!details) {
                            ok = DecodePicture(ext, Bytes(bytes), picture, box, [] { return IsWorkCancelled(); }, false, &size);
                            return;
                        }
                        // A picture that cannot be decoded still has the size its header tells.
                        ok = DecodePictureSize(ext, Bytes(bytes), size);
                        if (!ok && !IsWorkCancelled()) {
                            size = HeaderSize(ext, bytes);
                            ok = size.isValid();
                        }
                    },
                    aborted);
            }
            if (!self) return false;
            ok = ran && ok;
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
