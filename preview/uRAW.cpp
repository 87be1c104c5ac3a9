#include "preview/uRAW.h"

#include "common/uDecodeHelper.h"
#include "preview/uForeignDecoders.h"
#include "preview/uPreviewStreams.h"

bool LoadRAWToBitmap(TPreviewSource& Source, QImage& Bitmap, bool HalfSize, QSize* FullSize,
                     const std::function<bool()>& Pump, bool Whole, const TRunBeside& CopyBeside) {
    Bitmap = QImage();
    try {
        TPreviewMemFile bytes;
        if (CopyBeside) {
            // The copy runs on a thread of its own; the bytes are used only when it ended whole.
            bool copied = false;
            if (!CopyBeside([&] { copied = bytes.Open(Source, MaxRAWFileBytes, [] { return IsWorkCancelled(); }); }) ||
                !copied || (Pump && Pump()))
                return false;
        } else if (!bytes.Open(Source, MaxRAWFileBytes, Pump)) {
            return false;
        }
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
