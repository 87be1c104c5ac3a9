/*
 * Shows a media file in the preview pane and lets the user play, pause, seek and set its volume.
 * PreviewFile opens the player without starting it and starts tmrPlayer, which polls for frames,
 * the position and the end; the results pass through ffPlayerPosition and ffPlayerState to the
 * seek bar and the host's callbacks. Clicks, keys and host commands meet in Play, Stop, Fwd and
 * Rew. A seek is a change of the slider's value, so FTrackChanging has to be set around changes
 * the code makes itself. CanStop holds back late positions and a delayed resume after a stop.
 */
#include "preview/uPreviewMultimedia.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <memory>

#include "common/e_uLanguage.h"
#include "common/uDecodeHelper.h"
#include "preview/uForeignDecoders.h"
#include "preview/uPreviewSource.h"
#include "engine/e_uFailures.h"

namespace {
// The slider's steps from silence to full; the player counts its volume to 128, so values are
// scaled both ways.
constexpr int VolumeMax = 80;

// Starting a running QTimer begins its interval anew. tmrCheckVolume asks every 10 ms for the
// one-second tmrHideVolume, which would never run out if it were restarted each time.
void StartIfInactive(QTimer& t) {
    if (!t.isActive()) t.start();
}
}  // namespace

// ---------------------------------------------------------------------------

TMediaVideoPanel::TMediaVideoPanel(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("pnVideo"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before painting, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void TMediaVideoPanel::SetPicture(const QImage& Picture) {
    FPicture = Picture;
    update();
}

void TMediaVideoPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (FPicture.isNull()) return;
    // The largest size of the same proportions that fits, enlarging small pictures too: 1920 x
    // 1080 in a panel of 800 x 600 becomes 800 x 450, placed 75 pixels down.
    const QSize fit = FPicture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
    // The bars around a picture are black; the panel colour filled above stays only when there is
    // no picture.
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, FPicture);
}

void TMediaVideoPanel::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    FPressed = e->button() == Qt::LeftButton;
    if (e->button() == Qt::RightButton && OnContextMenu) OnContextMenu(e->globalPosition().toPoint());
}

void TMediaVideoPanel::mouseReleaseEvent(QMouseEvent* e) {
    // A click needs the left button pressed on the panel and released within it, so dragging out
    // before letting go cancels it.
    const bool click = FPressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    FPressed = false;
    if (click && OnClick) OnClick();
}

void TMediaVideoPanel::enterEvent(QEnterEvent*) {
    if (OnEnter) OnEnter();
}

void TMediaVideoPanel::resizeEvent(QResizeEvent*) {
    if (OnResize) OnResize();
}

void TMediaVideoPanel::keyPressEvent(QKeyEvent* e) {
    // The key is only accepted here, which keeps it from going on to the parent widgets;
    // AppMessage is what acts on player keys.
    if (OnIsPlayerKey && OnIsPlayerKey(e)) e->accept();
    else QWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------------------

TMediaSeekBar::TMediaSeekBar(QWidget* Parent) : QSlider(Qt::Horizontal, Parent) {}

void TMediaSeekBar::SetPlayed(int Value) {
    if (Value == FPlayed) return;
    FPlayed = Value;
    update();
}

void TMediaSeekBar::paintEvent(QPaintEvent* e) {
    QSlider::paintEvent(e);
    // While the bar slides open it is only a few pixels high, and the played part is left out
    // until it reaches 6.
    if (FPlayed <= minimum() || height() < 6) return;
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    // Scales the played value to the groove: 200 of 0 to 800 in a groove 784 pixels wide gives
    // 196. SetPlayed does not limit its value, so it is cut to the maximum here.
    const int x = QStyle::sliderPositionFromValue(minimum(), maximum(), std::min(FPlayed, maximum()), groove.width());
    QPainter p(this);
    p.fillRect(QRect(groove.left(), groove.center().y() - 1, x, 3), palette().color(QPalette::Highlight));
}

// ---------------------------------------------------------------------------

TfrPreviewMultimedia::TfrPreviewMultimedia(TfrPreview_main* Host) : TPreviewerFrame(Host) {
    setObjectName(QStringLiteral("frPreviewMultimedia"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    pnVideo = new TMediaVideoPanel(this);
    pnVideo->setAutoFillBackground(false);
    l->addWidget(pnVideo);

    tbSeek = new TMediaSeekBar(pnVideo);
    tbSeek->setObjectName(QStringLiteral("tbSeek"));
    tbSeek->setTickPosition(QSlider::NoTicks);
    tbSeek->setFocusPolicy(Qt::NoFocus);
    // Enabled also serves as a state: it is set once playing starts and cleared by Stop, and
    // UpdateSeekBar, Fwd, Rew and IsPlayerKey go by it.
    tbSeek->setEnabled(false);
    tbSeek->hide();
    // The height of the open bar. FSeekHeight is the present height, moved one pixel per 10 ms
    // tick, so sliding open takes about a fifth of a second.
    intSeekHeight = 20;
    FSeekHeight = 1;

    pnVolume = new QWidget(pnVideo);
    pnVolume->setObjectName(QStringLiteral("pnVolume"));
    pnVolume->setFixedSize(35, 162);
    pnVolume->setAutoFillBackground(true);
    auto* vl = new QVBoxLayout(pnVolume);
    vl->setContentsMargins(2, 2, 2, 2);
    vl->setSpacing(2);
    btnMute = new QToolButton(pnVolume);
    btnMute->setObjectName(QStringLiteral("btnMute"));
    btnMute->setAutoRaise(true);
    btnMute->setCheckable(true);
    btnMute->setIcon(style()->standardIcon(QStyle::SP_MediaVolumeMuted));
    btnMute->setFocusPolicy(Qt::NoFocus);
    tbVolume = new QSlider(Qt::Vertical, pnVolume);
    tbVolume->setObjectName(QStringLiteral("tbVolume"));
    tbVolume->setRange(0, VolumeMax);
    tbVolume->setPageStep(10);
    tbVolume->setTickInterval(20);
    tbVolume->setTickPosition(QSlider::TicksBothSides);
    tbVolume->setInvertedAppearance(true);  // the top is the loudest
    tbVolume->setInvertedControls(true);
    tbVolume->setFocusPolicy(Qt::NoFocus);
    vl->addWidget(btnMute, 0, Qt::AlignHCenter);
    vl->addWidget(tbVolume, 1, Qt::AlignHCenter);
    pnVolume->hide();
    // The slider counts from the loudest at 0, hence the subtraction: a player volume of 64 gives
    // 80 - 40 = 40. Set before the signals are connected, so it does not run tbVolumeChange, which
    // would unmute the player.
    tbVolume->setValue(VolumeMax - int(std::lround(double(VolumeMax) * ffPlayer.Volume() / 128)));

    for (QTimer* t : {&tmrSeek, &tmrShowSeek, &tmrHideSeek, &tmrCheckVolume}) t->setInterval(10);
    // The pause between a seek and the resume. Each further seek starts it again, so playing goes
    // on once the slider has rested for 50 ms.
    tmrPlay.setInterval(50);
    tmrPlay.setSingleShot(true);
    tmrHideVolume.setInterval(1000);
    tmrHideVolume.setSingleShot(true);
    tmrPlayer.setInterval(15);

    pnVideo->OnClick = [this] { Play(); };
    pnVideo->OnEnter = [this] { UpdateSeekBar(); };
    pnVideo->OnResize = [this] {
        PlaceSeekBar();
        // The volume panel's place no longer fits the new size; ShowVolume toggles, so this closes
        // it.
        if (pnVolume->isVisible()) ShowVolume(-1);
    };
    pnVideo->OnIsPlayerKey = [this](QKeyEvent* k) { return IsPlayerKey(k); };
    pnVideo->OnContextMenu = [this](const QPoint& g) {
        if (FPopup) FPopup->popup(g);
    };
    connect(tbSeek, &QSlider::valueChanged, this, [this] { tbSeekChange(); });
    connect(tbSeek, &QSlider::sliderPressed, this, [this] { pnVideo->setFocus(); });
    connect(tbVolume, &QSlider::valueChanged, this, [this] { tbVolumeChange(); });
    connect(tbVolume, &QSlider::sliderPressed, this, [this] { pnVideo->setFocus(); });
    connect(btnMute, &QToolButton::clicked, this, [this] { btnMuteClick(); });
    connect(&tmrPlay, &QTimer::timeout, this, [this] {
        // The file may have been stopped or closed since the seek that started this timer.
        if (CanStop || !ffPlayer.IsOpen()) return;
        ffPlayer.Play();
        ffPlayerState(psResume);
    });
    // No event tells that the mouse has left the panel, so the position is looked up again on each
    // tick while the bar is shown.
    connect(&tmrSeek, &QTimer::timeout, this, [this] { UpdateSeekBar(); });
    connect(&tmrShowSeek, &QTimer::timeout, this, [this] {
        tbSeek->show();
        if (FSeekHeight < intSeekHeight) ++FSeekHeight;
        else tmrShowSeek.stop();
        PlaceSeekBar();
    });
    connect(&tmrHideSeek, &QTimer::timeout, this, [this] {
        // Both timers change FSeekHeight; the opening one is stopped so that they don't pull
        // against each other. Closing starts from the height reached so far.
        tmrShowSeek.stop();
        if (FSeekHeight > 1) {
            --FSeekHeight;
            PlaceSeekBar();
        } else {
            tmrHideSeek.stop();
            tbSeek->hide();
        }
    });
    connect(&tmrCheckVolume, &QTimer::timeout, this, [this] {
        // Without the host's button there is nothing to compare the mouse with, and the panel does
        // not close by itself.
        if (!this->Host()->OnMultimediaGetVolumeButton) return;
        QWidget* button = this->Host()->OnMultimediaGetVolumeButton();
        if (!MouseOver(pnVolume) && !MouseOver(button)) StartIfInactive(tmrHideVolume);
        else tmrHideVolume.stop();
    });
    connect(&tmrHideVolume, &QTimer::timeout, this, [this] {
        QWidget* button = this->Host()->OnMultimediaGetVolumeButton ? this->Host()->OnMultimediaGetVolumeButton() : nullptr;
        // ShowVolume toggles, so the panel must be visible here or the call would open it.
        if (!MouseOver(pnVolume) && !MouseOver(button) && pnVolume->isVisible()) ShowVolume(-1);
    });
    connect(&tmrPlayer, &QTimer::timeout, this, [this] { tmrPlayerTimer(); });
}

TfrPreviewMultimedia::~TfrPreviewMultimedia() { ClosePlayer(); }

// Compares screen coordinates, so a child lying over the control counts as the control. Null,
// which the host may give for its button, and hidden controls are never under the mouse.
bool TfrPreviewMultimedia::MouseOver(const QWidget* Control) const {
    if (!Control || !Control->isVisible()) return false;
    return QRect(Control->mapToGlobal(QPoint(0, 0)), Control->size()).contains(QCursor::pos());
}

void TfrPreviewMultimedia::PlaceSeekBar() {
    const int h = std::min(FSeekHeight, intSeekHeight);
    // The lower edge stays 8 pixels above the panel's bottom and the bar grows upwards: in a panel
    // 400 high the top goes from 391 at height 1 to 372 at height 20.
    tbSeek->setGeometry(0, pnVideo->height() - 8 - h, pnVideo->width(), h);
    tbSeek->raise();
}

QString TfrPreviewMultimedia::FormatPlayTime(int Seconds) {
    Seconds = std::max(0, Seconds);
    // 3725 seconds give 1 hour, 62 - 60 = 2 minutes and 5 seconds, shown as 01:02:05; 65 seconds
    // show as 01:05, without hours.
    const int hours = Seconds / 3600, minutes = Seconds / 60 - hours * 60, seconds = Seconds % 60;
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    if (hours > 0) return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
    return two(minutes) + QLatin1Char(':') + two(seconds);
}

void TfrPreviewMultimedia::TimeChanged(const QString& Text) {
    if (Host()->OnMultimediaTimeChanged) Host()->OnMultimediaTimeChanged(Text);
}

void TfrPreviewMultimedia::ReportVolume() {
    if (Host()->OnMultimediaVolumeChanged) Host()->OnMultimediaVolumeChanged(ffPlayer.Mute(), ffPlayer.Volume() / 128.0);
}

// ---------------------------------------------------------------------------
// Previewing

bool TfrPreviewMultimedia::PreviewFile(const std::string& FileName, bool) {
    try {
        // A resume still pending from a seek in the previous file must not start the new one.
        tmrPlay.stop();
        CanStop = false;
        // Switches off the seek bar and the arrow keys for this extension, and answers the host's
        // pqCanSeekEnabled query.
        FCanSeekEnabled = PreviewExtension(FileName) != "mkv";
        TfrPreview_main* host = Host();
        FPreviewedFileIndex = host->PreviewedFile.FileIndex;
        LastProgress = 0;
        pnVideo->SetPicture(QImage());
        FLastPosition = -1;
        // While this is set, hideEvent does not clear the player that is being opened.
        IsLoading = true;
        bool ok = false;
        // The frame can be destroyed while the file is being opened, so self is checked before any
        // member is used again.
        QPointer<TfrPreviewMultimedia> self(this);
        try {
            // The file's first bytes are read beside the window's thread (the host's
            // WorkBeside), and the pane's progress follows them.
            QPointer<TfrPreview_main> h(host);
            // Written by the work and read for the pane's progress, hence atomic; the functions
            // that use it share it, so it lives as long as they do.
            auto progress = std::make_shared<std::atomic<double>>(0.0);
            const TMediaPlayer::TOpenBeside beside = [h, progress](const std::function<void()>& Work) {
                return h && h->WorkBeside(h->PreviewedFile, Work, progress.get());
            };
            // A MIDI song is played as the sound FluidSynth makes of it.
            auto found = std::make_unique<TPreviewSource>(FPreviewedFileIndex);
            std::unique_ptr<TPreviewSource> sound;
            // Stays negative if the work does not run, which counts as failure. Zero means the
            // file is played from its own source, a value above zero that the made sound is
            // played.
            int song = -1;
            ok = beside([&] { song = MidiSongSound(*found, [] { return IsWorkCancelled(); }, sound); }) && song >= 0 &&
                 h && !host->CanPreviewAbort();
            std::unique_ptr<TPreviewSource> source = song == 0 ? std::move(found) : std::move(sound);
            ok = ok && source &&
                 ffPlayer.Open(
                     std::move(source), [h] { return !h || h->CanPreviewAbort(); },
                     [progress](int64_t Position, int64_t Size) {
                         if (Size <= 0) return;
                         // The progress never goes back: at 0.5 a report of 0.1 changes nothing,
                         // while at 0.95 the same report sets it to 1.
                         const double p = double(Position) / double(Size), last = progress->load(std::memory_order_relaxed);
                         if (p >= last) progress->store(p, std::memory_order_relaxed);
                         else if (last >= 0.9) progress->store(1, std::memory_order_relaxed);
                     },
                     beside);
        } catch (...) {
            NoteCaughtException("preview of media " + FileName);
            ok = false;
        }
        if (!self) return false;
        IsLoading = false;
        if (!ok) {
            ClosePlayer();
            return false;
        }
        // The duration and the slider's range are set before tmrPlayer starts, as its positions
        // are scaled by both.
        ffPlayerFileOpen(ffPlayer.Duration());
        tmrPlayer.start();
        tbSeek->setEnabled(false);
        UpdateSeekBar();
        // Opening does not play: the host is told the file is stopped and paused, and the seek bar
        // stays disabled until Play.
        if (host->OnMultimediaStopped) host->OnMultimediaStopped(true);
        if (host->OnMultimediaPaused) host->OnMultimediaPaused(true);
        IsSeeking = false;
        ReportVolume();
        return true;
    } catch (...) {
        NoteCaughtException("preview of media " + FileName);
        // Left set, this would keep hideEvent from ever clearing the preview.
        IsLoading = false;
        return false;
    }
}

void TfrPreviewMultimedia::ClosePlayer() {
    // The timers go first, so no tick asks a player that is being closed. A zero duration keeps
    // ffPlayerPosition from dividing by it.
    tmrPlayer.stop();
    tmrPlay.stop();
    ffPlayer.Close();
    FDuration = 0;
    FLastPosition = -1;
}

void TfrPreviewMultimedia::ClearPreview() {
    try {
        CanStop = true;
        ClosePlayer();
        pnVideo->SetPicture(QImage());
        tbSeek->setEnabled(false);
        for (QTimer* t : {&tmrSeek, &tmrShowSeek, &tmrHideSeek, &tmrCheckVolume, &tmrHideVolume}) t->stop();
        // The next opening slides up from the bottom again instead of appearing at the old height.
        FSeekHeight = 1;
        tbSeek->hide();
        pnVolume->hide();
    } catch (...) {
        // Clearing the player: what it played goes either way.
    }
}

void TfrPreviewMultimedia::hideEvent(QHideEvent* Event) {
    // Hidden by the host (another file shown): the file is let go. A hidden window around
    // the pane keeps it.
    if (!Event->spontaneous() && isHidden() && !IsLoading) ClearPreview();
    TPreviewerFrame::hideEvent(Event);
}

void TfrPreviewMultimedia::ffPlayerFileOpen(int64_t Duration) {
    FDuration = Duration;
    // A smaller maximum can change the slider's value and so signal a change; without this flag
    // tbSeekChange would take that for a seek by the user.
    FTrackChanging = true;
    // About one step per pixel of the panel, but at least 100 steps, so a narrow panel can still
    // seek in parts of a hundredth.
    tbSeek->setMaximum(std::max(100, pnVideo->width()));
    tbSeek->setPageStep(std::max(1, tbSeek->maximum() / 10));
    tbSeek->setSingleStep(std::max(1, tbSeek->maximum() / 100));
    tbSeek->SetPlayed(0);
    // Durations and positions are in microseconds, the shown time in whole seconds.
    TimeChanged(QStringLiteral("00:00 / ") + FormatPlayTime(int(FDuration / 1000000)));
    tbSeek->setValue(0);
    FTrackChanging = false;
}

void TfrPreviewMultimedia::ffPlayerPosition(int64_t Position) {
    // After Stop a late position would overwrite the time and the slider that were just set to
    // zero.
    if (CanStop) return;
    TimeChanged(FormatPlayTime(int(Position / 1000000)) + QStringLiteral(" / ") + FormatPlayTime(int(FDuration / 1000000)));
    if (Position >= 0 && FDuration > 0) {
        // Multiplied in 64 bits, as the product outgrows 32: 800 steps x 30,000,000 of 120,000,000
        // gives step 200.
        const int at = int(int64_t(tbSeek->maximum()) * Position / FDuration);
        tbSeek->SetPlayed(at);
        // With the left button down the user may be dragging the handle, so only the played part
        // moves on. The flag keeps setValue from causing a seek.
        if (!FTrackChanging && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
            FTrackChanging = true;
            tbSeek->setValue(at);
            FTrackChanging = false;
        }
    }
}

void TfrPreviewMultimedia::ffPlayerState(TPlayerState State) {
    TfrPreview_main* host = Host();
    switch (State) {
    case psPlay:
    case psResume:
        // Enabled before UpdateSeekBar, which does not show a disabled bar.
        tbSeek->setEnabled(true);
        UpdateSeekBar();
        if (host->OnMultimediaPaused) host->OnMultimediaPaused(false);
        if (host->OnMultimediaStopped) host->OnMultimediaStopped(false);
        CanStop = false;
        break;
    case psPause:
    case psStop:
        if (host->OnMultimediaPaused) host->OnMultimediaPaused(true);
        break;
    // Stop calls this method again with psPause, never with psEnd, so it goes one level deep.
    case psEnd: Stop(); break;
    }
    host->AbortThumbnailByPreview();
}

void TfrPreviewMultimedia::tmrPlayerTimer() {
    if (!ffPlayer.IsOpen()) return;
    QImage frame;
    // Taken whether or not the player runs, so a frame delivered after a seek shows while paused
    // too.
    if (ffPlayer.TakeFrame(frame)) pnVideo->SetPicture(frame);
    const int64_t position = ffPlayer.Position();
    if (position != FLastPosition) {
        FLastPosition = position;
        ffPlayerPosition(position);
    }
    // Asked only while playing: Stop pauses the player, so the end is not reported again on the
    // next tick.
    if (ffPlayer.IsPlaying() && ffPlayer.Ended()) ffPlayerState(psEnd);
}

// ---------------------------------------------------------------------------
// Commands

void TfrPreviewMultimedia::Play() {
    if (!ffPlayer.IsOpen()) return;
    // A resume still waiting after a seek is dropped, since this call decides between playing and
    // pausing itself.
    tmrPlay.stop();
    if (ffPlayer.IsPlaying()) {
        ffPlayer.Pause();
        ffPlayerState(psPause);
    } else {
        // Playing a file that has run out begins again at its start.
        if (ffPlayer.Ended()) ffPlayer.Seek(0, true);
        ffPlayer.Play();
        ffPlayerState(psPlay);
    }
}

void TfrPreviewMultimedia::Stop() {
    if (!ffPlayer.IsOpen()) return;
    // Set before the seek to zero, so that neither a pending resume nor a late position undoes the
    // stop; playing clears it again.
    CanStop = true;
    tmrPlay.stop();
    ffPlayer.Pause();
    ffPlayerState(psPause);
    ffPlayer.Seek(0, true);
    // The slider goes back without tbSeekChange starting a second seek.
    FTrackChanging = true;
    tbSeek->setValue(0);
    FTrackChanging = false;
    tbSeek->SetPlayed(0);
    // Matches the position just sought, so the next tick sees no change to report.
    FLastPosition = 0;
    TimeChanged(FormatPlayTime(0) + QStringLiteral(" / ") + FormatPlayTime(int(FDuration / 1000000)));
    tbSeek->setEnabled(false);
    UpdateSeekBar();
    if (Host()->OnMultimediaStopped) Host()->OnMultimediaStopped(true);
}

void TfrPreviewMultimedia::Fwd() {
    // Changing the value makes tbSeekChange do the seek. A page is a tenth of the range, so 12
    // seconds of a two-minute file, and the slider stops at its end.
    if (tbSeek->isEnabled()) tbSeek->setValue(tbSeek->value() + tbSeek->pageStep());
}

void TfrPreviewMultimedia::Rew() {
    if (tbSeek->isEnabled()) tbSeek->setValue(tbSeek->value() - tbSeek->pageStep());
}

void TfrPreviewMultimedia::tbSeekChange() {
    const int max = std::max(1, tbSeek->maximum());
    // The slider's value as a time: step 200 of 800 in a file of 120 seconds gives 30 seconds.
    const int64_t target = FDuration * tbSeek->value() / max;
    // Skips changes the code makes itself, and calls that come in while a seek is under way.
    if (!FTrackChanging && !IsSeeking && ffPlayer.IsOpen()) {
        IsSeeking = true;
        ffPlayer.Pause();
        ffPlayerState(psPause);
        ffPlayer.Seek(target, false);
        tmrPlay.stop();
        // Playing goes on after the delay rather than at once, so a drag does not start the sound
        // at each step. A stopped file stays stopped.
        if (!CanStop) tmrPlay.start();
        IsSeeking = false;
    }
    // While dragging, the time shown is that of the handle, not of the player.
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        TimeChanged(FormatPlayTime(int(target / 1000000)) + QStringLiteral(" / ") + FormatPlayTime(int(FDuration / 1000000)));
}

void TfrPreviewMultimedia::UpdateSeekBar() {
    // The bar gives way to the open volume panel, and stays away until playing has enabled it.
    const bool show = MouseOver(pnVideo) && tbSeek->isEnabled() && FCanSeekEnabled && !pnVolume->isVisible();
    if (show) {
        StartIfInactive(tmrShowSeek);
        tmrHideSeek.stop();
        // This timer calls the method again, which is how the bar notices that the mouse has gone.
        StartIfInactive(tmrSeek);
    } else {
        tmrSeek.stop();
        if (tbSeek->isVisible()) StartIfInactive(tmrHideSeek);
    }
}

// ---------------------------------------------------------------------------
// Volume

void TfrPreviewMultimedia::tbVolumeChange() {
    // The constructor's conversion reversed: slider 20 means 60 of 80 steps, so a volume of 96.
    ffPlayer.SetVolume(int(std::lround(double(VolumeMax - tbVolume->value()) * 128 / VolumeMax)));
    ffPlayer.SetMute(false);
    // setChecked does not emit clicked, so btnMuteClick is not run and the mute stays off.
    btnMute->setChecked(false);
    ReportVolume();
}

void TfrPreviewMultimedia::btnMuteClick() {
    ffPlayer.SetMute(!ffPlayer.Mute());
    // The button follows the player's state, not its own toggling, so the two can't drift apart.
    btnMute->setChecked(ffPlayer.Mute());
    ReportVolume();
}

// Toggles the panel. Xpos is a screen coordinate the panel is centred on; a negative one leaves
// its place alone, as the closing calls do.
void TfrPreviewMultimedia::ShowVolume(int Xpos) {
    if (pnVolume->isHidden() && Xpos >= 0) {
        const int x = pnVideo->mapFromGlobal(QPoint(Xpos, 0)).x() - pnVolume->width() / 2;
        // Never below zero, because std::clamp needs its upper bound not to be less than the lower
        // one.
        const int maxX = std::max(0, pnVideo->width() - pnVolume->width());
        pnVolume->move(std::clamp(x, 0, maxX), std::max(0, pnVideo->height() - 4 - pnVolume->height()));
    }
    pnVolume->setVisible(pnVolume->isHidden());
    if (pnVolume->isVisible()) {
        pnVolume->raise();
        StartIfInactive(tmrCheckVolume);
    } else {
        tmrCheckVolume.stop();
        tmrHideVolume.stop();
    }
    // Whether the volume panel is open decides if the seek bar may show.
    UpdateSeekBar();
}

// ---------------------------------------------------------------------------
// The frame contract

bool TfrPreviewMultimedia::IsPlayerKey(const QKeyEvent* k) const {
    // Where seeking is not possible the arrow keys are not claimed and stay free for others.
    const bool seek = tbSeek->isEnabled() && FCanSeekEnabled;
    return k->key() == Qt::Key_Space || (k->key() == Qt::Key_P && (k->modifiers() & Qt::ControlModifier)) ||
           ((k->key() == Qt::Key_Left || k->key() == Qt::Key_Right) && seek);
}

void TfrPreviewMultimedia::AppMessage(QEvent* Msg, bool& Handled) {
    if (!Msg || Msg->type() != QEvent::KeyPress) return;
    const auto* k = static_cast<QKeyEvent*>(Msg);
    if (!IsPlayerKey(k)) return;
    if (k->key() == Qt::Key_Left) Rew();
    else if (k->key() == Qt::Key_Right) Fwd();
    else Play();
    // Set only for keys acted on; for others the caller's value is left as it was.
    Handled = true;
}

bool TfrPreviewMultimedia::IsFocused() const { return pnVideo->hasFocus(); }
void TfrPreviewMultimedia::SetFocusToShowed() {
    if (pnVideo->isVisible()) pnVideo->setFocus();
}

void TfrPreviewMultimedia::ChangeInterfaceStyle(const QColor& aPanelColor) {
    // Both take their background from the Window colour: the volume panel fills itself with it,
    // the video panel paints it while no picture is shown.
    for (QWidget* w : {static_cast<QWidget*>(pnVideo), pnVolume}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, aPanelColor);
        w->setPalette(p);
    }
    pnVideo->update();
}

// Opened by a right click on the video panel; with null nothing opens.
void TfrPreviewMultimedia::AddPopup(QMenu* PopupMenu) { FPopup = PopupMenu; }

void TfrPreviewMultimedia::BeforeFullScreen() {
    // Play toggles, so for a running player this pauses it; a paused one is left alone.
    if (ffPlayer.IsPlaying()) Play();
}

bool TfrPreviewMultimedia::Command(TPreviewCommand Command, int Arg) {
    switch (Command) {
    case pcPlay: Play(); return true;
    case pcStop: Stop(); return true;
    case pcFwd: Fwd(); return true;
    case pcRew: Rew(); return true;
    case pcShowVolume: ShowVolume(Arg); return true;
    default: return false;
    }
}

// Zero means either that seeking is off or that the query is one this frame does not answer.
int TfrPreviewMultimedia::Query(TPreviewQuery Query) { return Query == pqCanSeekEnabled && FCanSeekEnabled ? 1 : 0; }
