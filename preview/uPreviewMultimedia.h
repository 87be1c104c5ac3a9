// The multimedia previewer: plays a found audio or video file in the preview pane, straight
// from the found bytes (nothing is copied or loaded beforehand), and makes the thumbnails of
// such files: a video frame near the start, or the audio picture with the duration.
//
// The file opens paused. The pane's commands play and pause, stop (rewind to the start),
// step back or forward a tenth and show the volume panel; the keys space and Ctrl+P toggle
// playing and the arrows step while seeking is allowed ("mkv" files play without seeking).
// A seek bar slides in at the bottom of the picture while the mouse is over it, and shows
// the played part; dragging it keeps the picture paused until 50 ms after the last move.
// The volume panel (0 to 128 and mute) hides itself a second after the mouse has left it.
#pragma once

#include <QImage>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <string>

#include "preview/uMediaPlayer.h"
#include "preview/uPreview_main.h"

class QKeyEvent;
class QMenu;
class QToolButton;

// The picture of the played file, scaled to fit with its proportions kept.
class TMediaVideoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TMediaVideoPanel(QWidget* Parent);
    void SetPicture(const QImage& Picture);
    const QImage& Picture() const { return FPicture; }
    std::function<void()> OnClick, OnEnter, OnResize;
    std::function<void(const QPoint& GlobalPos)> OnContextMenu;
    // Whether a key pressed while the picture has the focus is one of the player's. The
    // application's message filter has carried it out already (AppMessage); the picture
    // only keeps it from going on to the windows around it.
    std::function<bool(QKeyEvent* Key)> OnIsPlayerKey;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QImage FPicture;
    bool FPressed = false;
};

// The seek bar: a slider that also shows the played part as a line along its groove.
class TMediaSeekBar : public QSlider {
public:
    explicit TMediaSeekBar(QWidget* Parent);
    void SetPlayed(int Value);
    int Played() const { return FPlayed; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int FPlayed = 0;
};

class TfrPreviewMultimedia : public TPreviewerFrame {
    Q_OBJECT
public:
    explicit TfrPreviewMultimedia(TfrPreview_main* Host);
    ~TfrPreviewMultimedia() override;

    bool PreviewFile(const std::string& FileName, bool IsRAW) override;
    bool GetThumbnail(TThumbnailJob& Job) override;
    void ClearPreview() override;
    void AppMessage(QEvent* Msg, bool& Handled) override;
    bool IsFocused() const override;
    void SetFocusToShowed() override;
    void ChangeInterfaceStyle(const QColor& aPanelColor) override;
    void AddPopup(QMenu* PopupMenu) override;
    bool IsPlaying() const override { return ffPlayer.IsPlaying(); }
    void BeforeFullScreen() override;
    bool Command(TPreviewCommand Command, int Arg) override;
    int Query(TPreviewQuery Query) override;

    void Play();
    void Stop();
    void Fwd();
    void Rew();
    // Shows or hides the volume panel centred on the screen x co-ordinate Xpos; -1 hides it.
    void ShowVolume(int Xpos);

    // "mm:ss", or "hh:mm:ss" from an hour on.
    static QString FormatPlayTime(int Seconds);

    // ---- State
    bool IsLoading = false;
    double LastProgress = 0;
    int64_t FDuration = 0;  // microseconds
    bool FTrackChanging = false;
    bool FCanSeekEnabled = true;
    int intSeekHeight = 20;
    bool IsSeeking = false;
    bool CanStop = false;
    int FPreviewedFileIndex = -1;

    // ---- Controls
    TMediaVideoPanel* pnVideo = nullptr;
    TMediaSeekBar* tbSeek = nullptr;
    QWidget* pnVolume = nullptr;
    QToolButton* btnMute = nullptr;
    QSlider* tbVolume = nullptr;
    QTimer tmrPlay, tmrSeek, tmrShowSeek, tmrHideSeek, tmrCheckVolume, tmrHideVolume;
    // Polls the player: the picture due, the position, the end of the file.
    QTimer tmrPlayer;
    TMediaPlayer ffPlayer;

protected:
    void hideEvent(QHideEvent* Event) override;

private:
    enum TPlayerState { psPlay, psPause, psResume, psStop, psEnd };
    void ffPlayerFileOpen(int64_t Duration);
    void ffPlayerPosition(int64_t Position);
    void ffPlayerState(TPlayerState State);
    void tmrPlayerTimer();
    void tbSeekChange();
    void tbVolumeChange();
    void btnMuteClick();
    void UpdateSeekBar();
    void PlaceSeekBar();
    void ReportVolume();
    void TimeChanged(const QString& Text);
    bool MouseOver(const QWidget* Control) const;
    bool IsPlayerKey(const QKeyEvent* Key) const;
    void ClosePlayer();

    QMenu* FPopup = nullptr;
    int FSeekHeight = 1;
    int64_t FLastPosition = -1;
};
