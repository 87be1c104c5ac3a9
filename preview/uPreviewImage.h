// The image previewer. So far it makes thumbnails and details of the pictures Qt's image
// readers decode (JPEG, PNG, GIF, BMP, TIFF, ICO and the formats of the installed image
// plugins), reading the found file's bytes through the host; it does not preview a
// picture yet, so the host shows such files' icons and its picture commands stay hidden.
#pragma once

#include <QImage>

#include "preview/uPreview_main.h"

class TfrPreviewImage : public TPreviewerFrame {
    Q_OBJECT
public:
    explicit TfrPreviewImage(TfrPreview_main* Host);
    bool PreviewFile(const std::string&, bool) override { return false; }
    bool CanPreview() const override { return false; }
    // A picture decoded straight at the thumbnail box (JPEG scales while decoding) into
    // DestBMP, or its dimensions as details. False for a file that does not decode, is over
    // the image limit, claims more than MaxThumbnailPixels or was aborted.
    bool GetThumbnail(TThumbnailJob& Job) override;
    // The picture shown; null while none is.
    QImage Picture() const { return QImage(); }
};

// Pictures claiming more pixels than this are refused before anything is decoded.
inline constexpr int64_t MaxThumbnailPixels = int64_t(200) * 1000 * 1000;
