#include "preview/uPreviewImage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

TfrPreviewImage::TfrPreviewImage(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewImage"));
}

bool TfrPreviewImage::GetThumbnail(TThumbnailJob& Job) {
    try {
        TfrPreview_main* host = Host();
        if (!host->PrefillThumbnailFile(0, 0, false)) return false;
        if (host->CanThumbnailAbort() || host->ThumbnailFile.Truncated || host->ThumbnailFile.Data.empty()) return false;
        const TByteDynArray& bytes = host->ThumbnailFile.Data;
        QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        if (full.isValid() && int64_t(full.width()) * full.height() > MaxThumbnailPixels) return false;
        if (Job.ReceiveType & rtDetails) {
            QSize size = full;
            if (!size.isValid()) {
                const QImage image = reader.read();
                if (image.isNull()) return false;
                size = image.size();
            }
            Job.Details = host->GetImageDetails(size.width(), size.height(), false);
            return true;
        }
        // Decode at the size the thumbnail box will take, so a large photo costs little.
        if (full.isValid() && Job.Width > 0 && Job.Height > 0 && (full.width() > Job.Width || full.height() > Job.Height)) {
            const int w = full.width(), h = full.height();
            QSize fit;
            if (double(w) / Job.Width > double(h) / Job.Height) fit = QSize(Job.Width, int(int64_t(Job.Width) * h / w));
            else fit = QSize(int(int64_t(Job.Height) * w / h), Job.Height);
            reader.setScaledSize(fit.expandedTo(QSize(1, 1)));
        }
        QImage image = reader.read();
        if (image.isNull() || host->CanThumbnailAbort()) return false;
        Job.DestBMP = std::move(image);
        return true;
    } catch (...) {
        return false;
    }
}
