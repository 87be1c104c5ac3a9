// The image previewer: shows a found picture or camera RAW photo in the preview pane, turns
// it, makes its thumbnail and reports its dimensions as details.
//
// Ordinary pictures are decoded from the host's in-memory copy of the file, by the decoder
// of the extension's group (JPEG, TIFF, GIF, PNG, icon) or else by content: Qt's image
// readers (with the installed image plugins) and libtiff for TIFF, including LZW and CCITT
// fax compression. Camera RAW photos are decoded at half size by LibRaw in the decoding
// helper (uRAW.h). A picture that claims more than MaxPicturePixels, or needs more memory
// than the readers' allocation limit, is refused before its pixels are allocated.
//
// Previews, thumbnails and details decode on a thread of their own (gui/uOffThread.h) from
// bytes of their own, one picture at a time, while the window answers; the answer for a file
// no longer wanted is dropped. The pane gets the picture shrunk into ForeignPictureBox, the
// full window whole.
//
// A picture that cannot be shown (over the preview's limits, or damaged) still gives the size
// its header tells (common/uPictureHeader.h) to the status bar and the details, read from the
// bytes in hand or, for a file too large to load, from a few pieces of it off the window's
// thread.
//
// The picture is shown at its own size, centred, or shrunk keeping its proportions when it
// is larger than the pane, on a shaded plate.
#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>

#include <functional>
#include <string>

#include "preview/uPreview_main.h"

class QMenu;

// Pictures claiming more pixels than this are refused before anything is decoded.
inline constexpr int64_t MaxPicturePixels = int64_t(100) * 1000 * 1000;
inline constexpr int64_t MaxThumbnailPixels = MaxPicturePixels;

// Decodes the bytes of a picture named with extension Ext (lower case, no dot) by the
// extension's group, then by content, into Picture (transparent pictures of GIF and PNG on
// white). With a valid Fit the picture comes at most that size (JPEG scales while decoding,
// the others are shrunk after it). Callers on several threads take turns: one decodes at a
// time, and one whose work is cancelled (IsWorkCancelled) while it waits gives up. Aborted is asked after decoding. The kinds of the outside decoders come
// shrunk to the preview pane's largest size, or whole with Whole (the full-window view).
// FullSize (when given) receives the picture's own size. False when nothing decoded, the
// picture is above the limits or the job was aborted.
bool DecodePicture(const std::string& Ext, const QByteArray& Data, QImage& Picture, const QSize& Fit = QSize(),
                   const std::function<bool()>& Aborted = {}, bool Whole = false, QSize* FullSize = nullptr);
// Only the dimensions, from the header where the reader can tell them; false as above.
bool DecodePictureSize(const std::string& Ext, const QByteArray& Data, QSize& Size);

// One of the two picture controls: a picture centred in the control, shrunk keeping its
// proportions while Stretch is set.
class TImageControl : public QWidget {
    Q_OBJECT
public:
    explicit TImageControl(QWidget* Parent, const char* Name);
    void SetPicture(const QImage& Picture);
    const QImage& Picture() const { return FPicture; }
    void SetStretch(bool Stretch);
    bool Stretch() const { return FStretch; }
    // Where the picture is drawn, in the control's coordinates (empty without a picture).
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage FPicture;
    bool FStretch = false;
};

class TfrPreviewImage : public TPreviewerFrame {
    Q_OBJECT
public:
    explicit TfrPreviewImage(TfrPreview_main* Host);
    bool PreviewFile(const std::string& FileName, bool IsRAW) override;
    // The picture into DestBMP (a camera RAW photo at half size), or with rtDetails its
    // dimensions (a RAW photo's full ones) as details lines.
    bool GetThumbnail(TThumbnailJob& Job) override;
    void ClearPreview() override;
    void AddPopup(QMenu* PopupMenu) override;
    bool Command(TPreviewCommand Command, int Arg = 0) override;

    void RotateLeft();
    void Rotate180();
    void RotateRight();
    // The picture shown; null while none is.
    QImage Picture() const { return imgMain->Picture(); }

    TImageControl* imgBack = nullptr;  // the shaded plate behind the picture
    TImageControl* imgMain = nullptr;  // the picture

protected:
    void resizeEvent(QResizeEvent*) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    // Recomputes imgMain's Stretch (with SetStretch) and redraws the plate.
    void FrameCanResize(bool SetStretch);
    void ShowPicture(QImage Picture);
    // Turns the shown picture, recomputes Stretch and redraws the plate.
    void Turn(int LeftTurns, int RightTurns);

    QPointer<QMenu> FPopup;
};
