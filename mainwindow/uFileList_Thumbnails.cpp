// Thumbnails of pictures Qt decodes. The bytes come from the found file through the
// engine's reader (never a temporary file); the reader decodes straight at the reduced size
// where the format allows it (JPEG scales while decoding), so a large photo costs little.
#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"

std::function<std::vector<uint8_t>(const TFile& aFile, int64_t iSize)> OnReadThumbnailData;

namespace {
// Without a reader set, a file's first bytes come through the engine's reader of found files.
std::vector<uint8_t> ReadThumbnailData(const TFile& aFile, int64_t iSize) {
    if (OnReadThumbnailData) return OnReadThumbnailData(aFile, iSize);
    return ReadFileData(aFile, -1, 0, iSize);
}
}  // namespace

bool IsQtPictureName(const std::string& Name) {
    const QByteArray ext = QFileInfo(QString::fromUtf8(Name.data(), qsizetype(Name.size()))).suffix().toLower().toLatin1();
    if (ext.isEmpty()) return false;
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    return formats.contains(ext);
}

bool MakePictureThumbnail(int FileIndex, bool& AbortedByPreview) {
    AbortedByPreview = false;
    try {
        if (Files.IsWrongNumber(FileIndex)) return false;
        TFile& file = Files.List[size_t(FileIndex)];
        TFileInfo& fi = file.FileInfo;
        if (fi.blnFolder || fi.Thumbnail.Received || fi.aSize <= 0 || !IsQtPictureName(fi.strName)) return false;
        fi.Thumbnail.Received = true;  // made once, also when it fails
        const std::vector<uint8_t> bytes = ReadThumbnailData(file, std::min(fi.aSize, MaxThumbnailSourceBytes));
        if (bytes.empty()) {
            fi.Thumbnail.Broken = true;
            return false;
        }
        QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        const QSize box(Files.ThumbnailWidth, Files.ThumbnailHeight);
        // Refuse absurd dimensions from a damaged header before decoding anything.
        if (full.isValid() && (qint64(full.width()) * full.height() > qint64(200) * 1000 * 1000)) {
            fi.Thumbnail.Broken = true;
            return false;
        }
        if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
            reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (image.isNull()) {
            fi.Thumbnail.Broken = true;
            return false;
        }
        if (image.width() > box.width() || image.height() > box.height())
            image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray jpeg;
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "jpeg");
        writer.setQuality(90);
        if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) {
            fi.Thumbnail.Broken = true;
            return false;
        }
        fi.Thumbnail.Image = std::string(jpeg.constData(), size_t(jpeg.size()));
        return true;
    } catch (...) {
        return false;
    }
}
