// Thumbnails and details through the host. A thumbnail is a JPEG picture shrunk into the
// found-file list's thumbnail box, or a short text, stored in the found file's record;
// details are the lines the properties dialog shows. Both come from the previewer of the
// file's kind, working on the host's ThumbnailFile job.
//
// A details request may arrive while a thumbnail job waits inside its event handling (the
// properties dialog opened meanwhile). The details job then borrows ThumbnailFile and gives
// the interrupted job its record back, marked aborted, so that job stores nothing and its
// file is asked for again; the record a thumbnail is stored in is always the file the job
// was started for. A thumbnail given up because the card did not answer its read in time
// holds the text "Not answering" in place of a picture.
#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QPainter>
#include <QTimer>

#include "common/e_uLanguage.h"
#include "common/uDecodeHelper.h"
#include "common/uViewWork.h"
#include "gui/uGuiFunctions.h"
#include "gui/uSystemIcons.h"
#include "gui/uViewRead.h"
#include "engine/e_uDrives.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uFiles.h"
#include "preview/uPreview_main.h"

void TfrPreview_main::AbortThumbnail() {
    ThumbnailFile.CanAbort = true;
    StopUnwantedReads();
    PumpMessages();
}

void TfrPreview_main::AbortThumbnailByPreview() {
    QPointer<TfrPreview_main> self(this);
    AbortThumbnail();
    if (self) ThumbnailAbortedByPreview = true;
}

bool TfrPreview_main::IsThumbnailBlocked() {
    if (PreviewedFile.IsPrepearing) return true;
    const TPreviewerFrame* media = Previewer(ptMultimedia);
    if (media && media->IsPlaying()) return true;
    return OnGetIsFullWindowShowing && OnGetIsFullWindowShowing();
}

bool TfrPreview_main::GetThumbnailByType(TThumbnailJob& Job, int& Quality, int LowQuality, int HighQuality) {
    Job.Text.clear();
    Job.IsPasswordProtected = false;
    Quality = LowQuality;
    Job.FileName = PreviewLink().GetFileName(ThumbnailFile.FileIndex);
    const TPreviewType kind = PreviewTypeOfFile(ThumbnailFile.FileIndex, Job.FileName, &Job.IsRAW, &Job.IsAudio);
    TPreviewerFrame* f = Previewer(kind);
    if (!f) return false;
    switch (kind) {
    case ptImage: Quality = LowQuality; break;
    case ptMultimedia: Quality = Job.IsAudio ? HighQuality : LowQuality; break;
    default: Quality = HighQuality; break;
    }
    try {
        // A decoding helper of this job is ended as soon as the job is given up.
        QPointer<TfrPreview_main> self(this);
        const TWorkStopScope unwanted([self] { return !self || self->ThumbnailFile.CanAbort; });
        // The previewer reads the card only beside this thread.
        const TViewWork view;
        return f->GetThumbnail(Job);
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        return false;
    }
}

bool TfrPreview_main::GetThumbnail(int FileIndex, bool& IsAborting, bool& AbortedByPreview, int CharsCount,
                                   int LowQuality, int HighQuality) {
    if (Files.IsWrongNumber(FileIndex)) return false;
    if (IsThumbnailBlocked()) {
        IsAborting = true;
        AbortedByPreview = true;
        return false;
    }
    QPointer<TfrPreview_main> self(this);
    bool result = false;
    ThumbnailAbortedByPreview = false;
    ThumbnailFile.IsPrepearing = true;
    ThumbnailFile.Unanswered = false;
    ThumbnailFile.Cut = false;
    ThumbnailFile.CanAbort = false;
    ThumbnailFile.FileIndex = FileIndex;
    // Asked for the first time, a request the source holds is left to it while the next
    // thumbnails are made; asked again, it has the whole bound.
    const bool again = FLeftThumbnails.count(FileIndex) > 0;
    ThumbnailFile.RequestBoundMs = again ? kThumbnailRequestBoundMs : kThumbnailLeaveMs;
    try {
        TThumbnailJob job;
        job.bgColor = QColor::fromRgb(GetLightWindowColor());
        Files.GetThumbnailSize(job.Width, job.Height);
        job.CharsCount = CharsCount;
        job.ReceiveType = rtContent;
        int quality = LowQuality;
        result = GetThumbnailByType(job, quality, LowQuality, HighQuality);
        if (!self) return false;
        // A read left to the card or cut short gave part of the file: a picture drawn from it
        // would be part of the file's picture (its top, flat grey below). Nothing is drawn.
        if (ThumbnailFile.CanAbort || ThumbnailFile.Unanswered || ThumbnailFile.Cut) result = false;
        IsAborting = ThumbnailFile.CanAbort;
        AbortedByPreview = ThumbnailFile.CanAbort && ThumbnailAbortedByPreview;
        const bool unanswered = !IsAborting && ThumbnailFile.Unanswered;
        // Left to the card the first time (asked for again after the others); cut short for
        // another reason, asked for again as a job that was stopped is.
        const bool left = unanswered && !again;
        const bool cut = !IsAborting && !unanswered && ThumbnailFile.Cut;
        if (left) FLeftThumbnails.insert(FileIndex);
        else if (!IsAborting) FLeftThumbnails.erase(FileIndex);
        // The record is the file this job was started for, whatever ran in between.
        if (!IsAborting && !left && !cut && !Files.IsWrongNumber(FileIndex)) {
            TThumbnail& t = Files.List[size_t(FileIndex)].FileInfo.Thumbnail;
            // What an attempt the card did not answer left goes with this one's answer.
            if (t.Unanswered) {
                t.Text.clear();
                t.Unanswered = false;
            }
            FUnansweredThumbnails.erase(FileIndex);
            if (result && job.IsPasswordProtected) {
                DrawPasswordThumbnail(Files.List[size_t(FileIndex)].FileInfo.strName, job.Width, job.Height, job.bgColor,
                                      job.DestBMP);
                quality = HighQuality;
            }
            if (result && !job.Text.empty()) {
                t.Text = job.Text;
            } else if (result) {
                std::string jpeg;
                result = SaveThumbnailToJPEG(job.DestBMP, jpeg, job.Width, job.Height, quality);
                if (result) t.Image = std::move(jpeg);
            }
            t.Received = true;
            t.Broken = t.Image.empty() && t.Text.empty();
            // Given up because the card did not answer: told apart from one still to come
            // and from a file that holds no picture, and asked for again when the card answers.
            if (t.Broken && unanswered) {
                t.Text = Txt(e_Drives, 34);
                t.Unanswered = true;
                const std::string source = DriveSource(Files.List[size_t(FileIndex)].FileInfo.aDriveNumber);
                if (!source.empty()) {
                    const uint64_t answers = AnswersFrom(source);
                    FUnansweredThumbnails[FileIndex] = {source, answers};
                    WhenCardAnswers(source, this, [this, FileIndex, answers] { ThumbnailCardAnswered(FileIndex, answers); });
                }
            }
        }
    } catch (...) {
        // A thumbnail is optional: the file shows its icon instead.
        result = false;
    }
    if (!self) return false;
    ThumbnailFile.IsPrepearing = false;
    ThumbnailFile.Data.clear();
    ThumbnailFile.Data.shrink_to_fit();
    return result;
}

void TfrPreview_main::UnreceiveThumbnail(int FileIndex) {
    if (Files.IsWrongNumber(FileIndex)) return;
    TThumbnail& t = Files.List[size_t(FileIndex)].FileInfo.Thumbnail;
    if (t.Unanswered) t.Received = false;
}

void TfrPreview_main::ThumbnailCardAnswered(int FileIndex, uint64_t Answers) {
    // Asked for again meanwhile (F5), or given up anew since.
    const auto it = FUnansweredThumbnails.find(FileIndex);
    if (it == FUnansweredThumbnails.end() || it->second.Answers != Answers) return;
    FUnansweredThumbnails.erase(it);
    UnreceiveThumbnail(FileIndex);
    // The cards' answers come together: the thumbnails view is asked once for them all.
    if (FThumbnailsAgainDue) return;
    FThumbnailsAgainDue = true;
    QTimer::singleShot(0, this, [this] {
        FThumbnailsAgainDue = false;
        if (OnThumbnailsAgain) OnThumbnailsAgain();
    });
}

void TfrPreview_main::AskUnansweredThumbnailsAgain() {
    const bool any = !FUnansweredThumbnails.empty();
    for (const auto& [f, unanswered] : FUnansweredThumbnails) UnreceiveThumbnail(f);
    FUnansweredThumbnails.clear();
    if (any && OnThumbnailsAgain) OnThumbnailsAgain();
}

TDetails TfrPreview_main::GetDetails(int FileIndex) {
    TDetails result;
    const TPreviewLink& link = PreviewLink();
    if (link.IsFileWrongNumber(FileIndex) || link.GetFileIsFolder(FileIndex)) return result;
    switch (PreviewTypeOfFile(FileIndex, link.GetFileName(FileIndex))) {
    case ptImage:
    case ptDocument:
    case ptSpreadsheet:
    case ptPDF:
    case ptHtml:
    case ptText: break;
    default: return result;
    }
    QPointer<TfrPreview_main> self(this);
    // A thumbnail job waiting in its event handling: stop it and keep its record.
    const bool interrupted = ThumbnailFile.IsPrepearing;
    TPreviewedFile saved;
    bool savedAborted = ThumbnailAbortedByPreview;
    if (interrupted) {
        ThumbnailFile.CanAbort = true;
        StopUnwantedReads();
        PumpMessages();
        if (!self) return result;
        saved = ThumbnailFile;
        savedAborted = ThumbnailAbortedByPreview;
    }
    ThumbnailAbortedByPreview = false;
    ThumbnailFile = TPreviewedFile{};
    ThumbnailFile.IsPrepearing = true;
    ThumbnailFile.Unanswered = false;
    ThumbnailFile.FileIndex = FileIndex;
    try {
        TThumbnailJob job;
        job.ReceiveType = rtDetails;
        job.CharsCount = 256;
        int quality = 0;
        GetThumbnailByType(job, quality, 0, 0);
        if (!self) return result;
        result = std::move(job.Details);
    } catch (...) {
        // The details of a thumbnail are optional: the pane leaves them out.
    }
    if (!self) return result;
    if (interrupted && saved.IsPrepearing) {
        saved.CanAbort = true;
        ThumbnailFile = std::move(saved);
        ThumbnailAbortedByPreview = savedAborted;
    } else {
        ThumbnailFile = TPreviewedFile{};
    }
    return result;
}

void TfrPreview_main::Draw48Icon(const std::string& FileName, int iLeft, int iTop, QImage& DestBMP) const {
    try {
        const int index = GetFileIconIndex(QString::fromStdString(FileName), false, false, false, false);
        const TImageList* il = ImageList(48);
        if (!il || index < 0 || DestBMP.isNull()) return;
        QPainter p(&DestBMP);
        p.drawPixmap(iLeft, iTop, il->Picture(index));
    } catch (...) {
        // An icon on the thumbnail only: the picture stays without it.
    }
}

void TfrPreview_main::DrawPasswordThumbnail(const std::string& FileName, int iWidth, int iHeight, const QColor& bgColor,
                                            QImage& DestBMP) const {
    DestBMP = QImage(std::max(1, iWidth), std::max(1, iHeight), QImage::Format_RGB32);
    DestBMP.fill(bgColor);
    {
        QPainter p(&DestBMP);
        p.drawImage(62, 62, PasswordPicture);
    }
    Draw48Icon(FileName, (iWidth - 48) / 2, (iHeight - 48) / 2, DestBMP);
    // Qt draws pictures unmirrored under right-to-left layout: nothing to undo here.
}

bool TfrPreview_main::SaveThumbnailToJPEG(const QImage& Bitmap, std::string& Jpeg, int iWidth, int iHeight, int Quality) {
    try {
        if (Bitmap.isNull() || Bitmap.width() <= 0 || Bitmap.height() <= 0 || iWidth <= 0 || iHeight <= 0) return false;
        QImage image = Bitmap;
        const int w = image.width(), h = image.height();
        if (w > iWidth || h > iHeight) {
            int nw, nh;
            if (double(w) / iWidth > double(h) / iHeight) {
                nw = iWidth;
                nh = int(int64_t(iWidth) * h / w);
            } else {
                nw = int(int64_t(iHeight) * w / h);
                nh = iHeight;
            }
            // A very long, thin picture keeps at least one pixel on its short side.
            image = image.scaled(std::max(1, nw), std::max(1, nh), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        if (image.width() > iWidth || image.height() > iHeight)
            image = image.copy(0, 0, std::min(image.width(), iWidth), std::min(image.height(), iHeight));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(Quality);
        if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) return false;
        Jpeg.assign(bytes.constData(), size_t(bytes.size()));
        return !Jpeg.empty();
    } catch (...) {
        // A thumbnail that cannot be stored is made again when next needed.
        return false;
    }
}
