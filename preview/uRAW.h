// Camera RAW photos. LibRaw, a large parser of hostile bytes, never runs in the program: the
// found file is copied into a sealed memory file and decoded in the decoding helper
// (decode/dDecodeRaw.cpp) with the preview's settings: gamma 0.6 (with a linear toe near
// black), brightness 1, VNG interpolation, the white balance the camera recorded, and half
// size when asked for. A crash, a limit or a timeout there gives the file's icon.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>

#include "common/uPictureKinds.h"
#include "preview/uPreviewSource.h"

// The largest camera RAW file handed to the helper: an uncompressed photo of MaxRAWPixels at
// 16 bits a sample (240 MB) with its embedded previews. A larger file is not decoded (it
// shows its icon); the bytes sent are held in a memory file, never in the program's heap.
inline constexpr int64_t MaxRAWFileBytes = int64_t(256) << 20;

// Decodes the camera RAW photo in Source into Bitmap (turned as the camera recorded), at half
// width and height with HalfSize, shrunk into the preview pane's box, or with Whole (the full
// window) at its own size within the pixels the program decodes. FullSize receives the
// photo's full dimensions (also turned). Pump is called between the blocks of the file copied
// for the helper and while the helper works (which handles events on the window's thread
// meanwhile), and answers true to stop. False for a file LibRaw does not know, a damaged one,
// one above the limits, a helper that failed, or a stop.
//
// CopyBeside, when given, copies the file for the helper: it runs the copy it is given on a
// thread of its own (a view's read beside the window's thread: TfrPreview_main::WorkBeside)
// and answers whether it ran to its end; the copy then stops once IsWorkCancelled answers true.
using TRunBeside = std::function<bool(const std::function<void()>& Work)>;
bool LoadRAWToBitmap(TPreviewSource& Source, QImage& Bitmap, bool HalfSize, QSize* FullSize = nullptr,
                     const std::function<bool()>& Pump = {}, bool Whole = false, const TRunBeside& CopyBeside = {});
