#include "preview/uRAW.h"

#include "preview/uForeignDecoders.h"
#include "preview/uPreviewStreams.h"

bool LoadRAWToBitmap(TPreviewSource& Source, QImage& Bitmap, bool HalfSize, QSize* FullSize,
                     const std::function<bool()>& Pump, bool Whole) {
    Bitmap = QImage();
    try {
        TPreviewMemFile bytes;
        if (!bytes.Open(Source, MaxRAWFileBytes, Pump)) return false;
        QImage picture;
        if (!DecodeRawInHelper(bytes, HalfSize, picture, Pump, Whole, FullSize)) return false;
        Bitmap = std::move(picture);
        return true;
    } catch (...) {
        // A RAW picture that cannot be decoded is not shown: the file shows its icon instead.
        Bitmap = QImage();
        return false;
    }
}
