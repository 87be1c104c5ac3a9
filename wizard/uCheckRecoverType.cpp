/*
 * Drives two pages of the recovery wizard: the choice of a destination and the account shown after
 * a saving. On the first, a click or a stored setting ends in rbClick, which keeps the chosen
 * type, shows its explanation and starts a timer that fades the wizard's logo to the destination's
 * picture. One number from 0 to 3 ties together the button, its texts, its picture and the stored
 * setting. On the second, PrepareInfo sets the fixed texts first, then ShowSummary replaces the
 * heading and fills in counts and failed names. Whenever its lines change width or the page
 * appears, FitTexts measures them again and may enlarge the wizard's window.
 */
#include "wizard/uCheckRecoverType.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "common/e_uLanguage.h"
#include "gui/uQtText.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "wizard/uRecoveryMaster.h"
#include "engine/e_uFailures.h"

namespace {

// Texts of each destination: caption entry and the entries of its comment.
struct TDestinationTexts {
    // Entry numbers within the MasterRecoverType texts, not the texts themselves, so a change of
    // language needs nothing here.
    int Caption;
    int Comment;
    int Comment2;  // -1 none
};
// Rows stand in the order of TRecoverType, since a button's Tag indexes them directly. Row 1 (CD
// or DVD) takes its caption from entry 4 and a comment of two lines from entries 5 and 6.
constexpr TDestinationTexts kTexts[4] = {{2, 3, -1}, {4, 5, 6}, {7, 8, -1}, {9, 10, -1}};

}  // namespace

TfrmCheckRecoverType::TfrmCheckRecoverType(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmCheckRecoverType"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 8, 0, 8);
    pnButtons = new QWidget(this);
    pnButtons->setObjectName(QStringLiteral("pnButtons"));
    auto* b = new QVBoxLayout(pnButtons);
    b->setContentsMargins(16, 0, 0, 0);
    b->setSpacing(10);
    // The buttons share pnButtons as parent, which makes Qt keep them exclusive: checking one
    // unchecks the others. The tag must equal the button's TRecoverType value, because rbClick
    // casts it back and uses it as an index.
    auto radio = [this, b](const char* name, int tag) {
        auto* r = new QRadioButton(pnButtons);
        r->setObjectName(QString::fromLatin1(name));
        r->setProperty("Tag", tag);
        b->addWidget(r);
        connect(r, &QRadioButton::clicked, this, [this, r] { rbClick(r); });
        return r;
    };
    rbSave = radio("rbSave", 0);
    rbBurn = radio("rbBurn", 1);
    rbCreateISO = radio("rbCreateISO", 2);
    rbFTPUpload = radio("rbFTPUpload", 3);
    rbSave->setChecked(true);
    lblComments = new QLabel(this);
    lblComments->setObjectName(QStringLiteral("lblComments"));
    lblComments->setWordWrap(true);
    lblComments->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    cbRememberMyChoice = new QCheckBox(this);
    cbRememberMyChoice->setObjectName(QStringLiteral("cbRememberMyChoice"));
    v->addWidget(pnButtons);
    v->addSpacing(12);
    v->addWidget(lblComments);
    v->addStretch(1);
    v->addWidget(cbRememberMyChoice);
    tmrAnimation = new QTimer(this);
    // With the default 256 steps a whole fade lasts about 4 seconds (256 x 16 ms).
    tmrAnimation->setInterval(16);
    connect(tmrAnimation, &QTimer::timeout, this, &TfrmCheckRecoverType::tmrAnimationTimer);
    // setChecked sends no clicked signal, so the first explanation is filled in by hand. The logo
    // is not yet assigned here, so no fade starts.
    rbClick(rbSave);
}

// The reverse of the Tag property: from a type to its button. A value outside the enum falls to
// the folder, so the result is one of the four buttons and not null.
QRadioButton* TfrmCheckRecoverType::ButtonOf(TRecoverType t) const {
    switch (t) {
        case rtBurnToCD_DVD:
            return rbBurn;
        case rtCreateISO:
            return rbCreateISO;
        case rtUploadFTP:
            return rbFTPUpload;
        default:
            return rbSave;
    }
}

void TfrmCheckRecoverType::PrepareInfo(bool UseRememberMyChoice) {
    try {
        for (int t = 0; t < 4; ++t) {
            QRadioButton* r = ButtonOf(TRecoverType(t));
            r->setText(Q(Txt(MasterRecoverType, size_t(kTexts[t].Caption))));
            // A destination that is not available keeps its button and number but is hidden;
            // ApplySettings below makes sure that it is not the one selected.
            r->setVisible(Available[size_t(t)]);
        }
        cbRememberMyChoice->setText(Q(Txt(MasterRecoverType, 11)));
        cbRememberMyChoice->setVisible(UseRememberMyChoice);
        ApplySettings(true);
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

// Copies between the page and Settings.Master_Recovery: true fills the page, false stores what the
// page shows.
void TfrmCheckRecoverType::ApplySettings(bool ToForm) {
    try {
        if (ToForm) {
            const int t = Settings.Master_Recovery.Type;
            TRecoverType r = t >= 1 && t <= 3 ? TRecoverType(t) : rtSaveToHardDisk;
            // A destination whose pages this program lacks reads as the folder.
            if (!Available[size_t(r)]) r = rtSaveToHardDisk;
            // Goes through SetRecoverType rather than setChecked alone, so that the explanation
            // and the picture follow the stored choice.
            SetRecoverType(r);
            cbRememberMyChoice->setChecked(Settings.Master_Recovery.Remember);
        } else {
            // The numbers are those of TRecoverType, as read back above; with none of the three
            // checked it is the folder, 0.
            Settings.Master_Recovery.Type = rbBurn->isChecked()        ? 1
                                            : rbCreateISO->isChecked() ? 2
                                            : rbFTPUpload->isChecked() ? 3
                                                                       : 0;
            // A box that PrepareInfo hid was not offered, so the stored answer stays as it was.
            // isHidden tells this apart from a page that is merely not on screen, where isVisible
            // would be false as well.
            if (!cbRememberMyChoice->isHidden()) Settings.Master_Recovery.Remember = cbRememberMyChoice->isChecked();
        }
    } catch (...) {
        // Settings in the page only: a value that cannot be shown keeps its default.
    }
}

// Checking a button from code does not emit clicked, hence the direct call of rbClick.
void TfrmCheckRecoverType::SetRecoverType(TRecoverType Value) {
    QRadioButton* r = ButtonOf(Value);
    r->setChecked(true);
    rbClick(r);
}

// Repeats the click of the checked button without changing the choice, which starts the fade again
// from whatever the logo shows now.
void TfrmCheckRecoverType::ShowInfo() {
    if (rbCreateISO->isChecked()) rbClick(rbCreateISO);
    else if (rbBurn->isChecked()) rbClick(rbBurn);
    else if (rbFTPUpload->isChecked()) rbClick(rbFTPUpload);
    else rbClick(rbSave);
}

// The one place where a choice takes effect, for the user's clicks and for calls from code alike.
// The tag must be 0 to 3, as kTexts is read with it unchecked.
void TfrmCheckRecoverType::rbClick(QRadioButton* Button) {
    try {
        const int tag = Button->property("Tag").toInt();
        StartPictureChange(tag);
        FRecoverType = TRecoverType(tag);
        const TDestinationTexts& t = kTexts[tag];
        std::string text = Txt(MasterRecoverType, size_t(t.Comment));
        if (t.Comment2 >= 0) text += "\n" + Txt(MasterRecoverType, size_t(t.Comment2));
        lblComments->setText(Q(text));
    } catch (...) {
        // The explaining text and picture only: the choice itself is taken.
    }
}

// An index outside 0 to 3 gives a null image. The standard icons come from the application's
// style, so a QApplication must exist.
QImage TfrmCheckRecoverType::DestinationPicture(int Index) {
    QIcon icon;
    switch (Index) {
        case 0:
            icon = QIcon(QStringLiteral(":/icons/folder.svg"));
            break;
        case 1:
            icon = QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon);
            break;
        case 2:
            icon = QIcon(QStringLiteral(":/icons/disk-image.svg"));
            break;
        case 3:
            icon = QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
            break;
        default:
            return {};
    }
    // Composed on white, the header's colour, so that the fade works on plain pixels.
    QImage image(48, 48, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the icons have transparent parts that would let
    // them show through.
    image.fill(Qt::white);
    QPainter p(&image);
    icon.paint(&p, image.rect());
    return image;
}

// Neither image passed in is altered: the first write through scanLine detaches the copy from
// Shown. With a null image or no steps there is nothing to blend, and the target is returned as it
// is.
QImage TfrmCheckRecoverType::FadeStep(const QImage& Shown, const QImage& Target, int Steps, int Index) {
    if (Shown.isNull() || Target.isNull() || Steps <= 0) return Target;
    QImage out = Shown.convertToFormat(QImage::Format_RGB32);
    // Scaled to the shown image's size, so that both scan lines have a pixel for every x and y. A
    // logo of another size keeps that size during the fade.
    const QImage target = Target.convertToFormat(QImage::Format_RGB32).scaled(out.size());
    for (int y = 0; y < out.height(); ++y) {
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        const auto* t = reinterpret_cast<const QRgb*>(target.constScanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Only the colour bits count; the top byte of an RGB32 pixel carries no colour.
            if ((o[x] & 0xFFFFFF) == (t[x] & 0xFFFFFF)) continue;
            // From 255 toward 0 with 256 steps at index 128: -255 / 256 * 128 = -127.5, cut to
            // -127, giving 128. A difference of 1 gives less than 1 at every index below 256, so
            // such a channel does not move before the end.
            auto mix = [&](int s, int d) { return s + int(std::trunc(double(d - s) / Steps * Index)); };
            o[x] = qRgb(mix(qRed(o[x]), qRed(t[x])), mix(qGreen(o[x]), qGreen(t[x])), mix(qBlue(o[x]), qBlue(t[x])));
        }
    }
    return out;
}

// Sets the target and rewinds the step count; the timer does the rest. Does nothing until the
// wizard has assigned imgLogo.
void TfrmCheckRecoverType::StartPictureChange(int Index) {
    if (Index < 0 || Index > 3 || !imgLogo) return;
    const QImage target = DestinationPicture(Index);
    const QPixmap shown = imgLogo->pixmap();
    // With no picture to fade from, the new one appears at once.
    if (shown.isNull()) {
        imgLogo->setPixmap(QPixmap::fromImage(target));
        return;
    }
    // A choice made in the middle of a fade starts from the half-mixed picture on the logo, so
    // there is no jump.
    AnimationBitmap = shown.toImage();
    AnimationNextBitmap = target;
    AnimationNextBitmapNumber = Index;
    AnimationIndex = 0;
    // A running timer is left alone: the fields set above already turn its next tick toward the
    // new target.
    if (!tmrAnimation->isActive()) tmrAnimation->start();
}

void TfrmCheckRecoverType::tmrAnimationTimer() {
    try {
        // Once the wizard has gone back before this page, the logo is no longer this page's to
        // change. Without the callback the fade simply runs on.
        if (OnGetIsActivePageMe && !OnGetIsActivePageMe()) {
            tmrAnimation->stop();
            return;
        }
        if (!imgLogo) {
            tmrAnimation->stop();
            return;
        }
        ++AnimationIndex;
        // The last step draws the picture afresh instead of mixing, since truncation leaves small
        // differences behind. In a right-to-left interface the first tick already ends here, so
        // the picture changes without a fade.
        if (IsRightToLeft || AnimationIndex >= AnimationStep) {
            imgLogo->setPixmap(QPixmap::fromImage(DestinationPicture(AnimationNextBitmapNumber)));
            tmrAnimation->stop();
            return;
        }
        // Mixes from what the logo shows now, not from the picture the fade began with. Each tick
        // therefore covers AnimationIndex / AnimationStep of the distance still left: 200 away at
        // index 16 moves 12, and the next tick starts from 188.
        AnimationBitmap = FadeStep(imgLogo->pixmap().toImage(), AnimationNextBitmap, AnimationStep, AnimationIndex);
        imgLogo->setPixmap(QPixmap::fromImage(AnimationBitmap));
    } catch (...) {
        // An animation only: it stops.
        tmrAnimation->stop();
    }
}

// ---------------------------------------------------------------------------
// Finish frame

TfrmFinish::TfrmFinish(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFinish"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    pnMain = new QWidget(this);
    pnMain->setObjectName(QStringLiteral("pnMain"));
    // Without this a plain child widget would not paint the white set below. Text is set to black
    // with it, so that it stays readable under a dark theme.
    pnMain->setAutoFillBackground(true);
    QPalette pal = pnMain->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    pnMain->setPalette(pal);
    auto* h = new QHBoxLayout(pnMain);
    h->setContentsMargins(24, 16, 24, 16);
    auto* texts = new QVBoxLayout;
    lblMain = new QLabel(pnMain);
    lblMain->setObjectName(QStringLiteral("lblMain"));
    lblMain->setWordWrap(true);
    lblMain->setAlignment(Qt::AlignCenter);
    QFont big = lblMain->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    lblMain->setFont(big);
    lblResult = new QLabel(pnMain);
    lblResult->setObjectName(QStringLiteral("lblResult"));
    lblResult->setWordWrap(true);
    lblResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblResult->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    lblFailed = new QLabel(pnMain);
    lblFailed->setObjectName(QStringLiteral("lblFailed"));
    lblFailed->setWordWrap(true);
    memFailed = new QPlainTextEdit(pnMain);
    memFailed->setObjectName(QStringLiteral("memFailed"));
    memFailed->setReadOnly(true);
    memFailed->setLineWrapMode(QPlainTextEdit::NoWrap);
    memFailed->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A list of paths, one a line: read left to right in every interface (a leading "/" stays
    // in front), and copied as they are spelt.
    memFailed->setLayoutDirection(Qt::LeftToRight);
    // The list takes what height the account above it leaves, two of its lines at least:
    // every line of the account shows whole, at the wizard's size and in every language.
    memFailed->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // Two text lines, the frame and document margin above and below, and room for a horizontal
    // scroll bar, which unwrapped paths may bring up. With a line spacing of 17, frame 1, margin 4
    // and bar 16 that is 34 + 2 + 8 + 16 = 60.
    memFailed->setMinimumHeight(2 * memFailed->fontMetrics().lineSpacing() + 2 * memFailed->frameWidth() +
                                int(2 * memFailed->document()->documentMargin()) +
                                memFailed->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, memFailed));
    lblFailed->setBuddy(memFailed);
    lblFailed->hide();
    memFailed->hide();
    texts->addStretch(1);
    texts->addWidget(lblMain);
    texts->addSpacing(16);
    texts->addWidget(lblResult);
    texts->addSpacing(8);
    texts->addWidget(lblFailed);
    // The list takes four parts of the spare height against one each for the stretches around the
    // texts; while it is hidden, those two centre the account.
    texts->addWidget(memFailed, 4);
    texts->addStretch(1);
    h->addLayout(texts, 1);
    imgMain = new QLabel(pnMain);
    imgMain->setObjectName(QStringLiteral("imgMain"));
    imgMain->setPixmap(QIcon(QStringLiteral(":/mainwindow/master.svg")).pixmap(128, 128));
    h->addWidget(imgMain, 0, Qt::AlignVCenter);
    v->addWidget(pnMain, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    v->addWidget(line);
    pnBottom = new QWidget(this);
    pnBottom->setObjectName(QStringLiteral("pnBottom"));
    pnBottom->setFixedHeight(48);
    auto* bottom = new QHBoxLayout(pnBottom);
    bottom->setContentsMargins(24, 0, 24, 0);
    cbAutoClose = new QCheckBox(pnBottom);
    cbAutoClose->setObjectName(QStringLiteral("cbAutoClose"));
    bottom->addWidget(cbAutoClose, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    v->addWidget(pnBottom);
    // clicked comes from the user only, so PrepareInfo's setChecked does not write the setting
    // back.
    connect(cbAutoClose, &QCheckBox::clicked, this, [this] {
        if (!cbAutoClose->isHidden()) Settings.Master.AutoClose = cbAutoClose->isChecked();
    });
    // The labels' own resize and show events reach this page through eventFilter, which refits the
    // texts.
    for (QLabel* l : {lblMain, lblResult, lblFailed}) l->installEventFilter(this);
}

// Only watches: the event goes on to the label in any case.
bool TfrmFinish::eventFilter(QObject* Watched, QEvent* Event) {
    // A line's width is known once the layout has placed it (the picture beside the account
    // comes and goes): its height follows.
    if ((Event->type() == QEvent::Resize || Event->type() == QEvent::Show) && Watched != this) FitTexts();
    return QWidget::eventFilter(Watched, Event);
}

void TfrmFinish::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // Laid out at the wizard's width by now: the lines take their heights.
    FitTexts();
}

void TfrmFinish::FitTexts() {
    // Activating the layout below resizes the labels, whose resize events come straight back here
    // through eventFilter; the flag ends that loop.
    if (FFitting) return;
    FFitting = true;
    // (Until the page is shown its lines have no width of their own yet.)
    for (QLabel* l : {lblMain, lblResult, lblFailed})
        l->setMinimumHeight(!isVisible() || l->isHidden() || l->text().isEmpty() ? 0 : l->heightForWidth(l->width()));
    if (isVisible() && pnMain->layout()) {
        // Laid out again now with those heights (not when the event loop gets to it), and
        // what the account's column takes against what it has.
        pnMain->layout()->invalidate();
        pnMain->layout()->activate();
        // Positive when the column needs more than the page has: a minimum of 420 in a height of
        // 380 gives 40, the amount the window has to grow.
        const int missing = pnMain->layout()->totalMinimumSize().height() - pnMain->height();
        QWidget* w = window();
        // A page that is its own window is left at its size.
        if (missing > 0 && w && w != this) {
            const QScreen* screen = w->screen();
            // The greatest inner height that still fits the screen with the window's frame: 1040
            // available and a frame adding 30 leave 1010. Without a known screen the full growth
            // is allowed.
            const int room = screen ? screen->availableGeometry().height() - (w->frameGeometry().height() - w->height()) : w->height() + missing;
            // Grows up to that room but does not shrink: 990 with 40 missing and room for 1010
            // becomes 1010, while a window already taller than the room keeps its height.
            w->resize(w->width(), std::min(w->height() + missing, std::max(w->height(), room)));
        }
    }
    FFitting = false;
}

// Puts the success heading in place, so it has to run before ShowSummary; called afterwards it
// would overwrite the real result.
void TfrmFinish::PrepareInfo(bool ShowAutoClose) {
    try {
        lblMain->setText(Q(Txt(s_Community, 4)));
        cbAutoClose->setText(Q(Txt(MasterFinish, 2)));
        cbAutoClose->setVisible(ShowAutoClose);
        cbAutoClose->setChecked(Settings.Master.AutoClose);
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

std::string TfrmFinish::SummaryText(const TSaveSummary& s) {
    std::string text;
    if (s.FolderGone) text += Fmt(Txt(MasterSaveResult, 12), LtrRunText(s.OutputFolder)) + "\n";
    if (s.Stopped) text += Txt(MasterSaveResult, 7) + "\n";
    text += Fmt(Txt(MasterSaveResult, 1), int64_t(s.Saved)) + "\n";
    text += Fmt(Txt(MasterSaveResult, 2), int64_t(s.Skipped)) + "\n";
    // A count of 0 is still written; only -1, not reported, leaves the line out.
    if (s.Incomplete >= 0) text += Fmt(Txt(MasterSaveResult, 3), int64_t(s.Incomplete)) + "\n";
    text += Fmt(Txt(MasterSaveResult, 4), int64_t(s.Failed)) + "\n";
    // Ends without a line break because each cause brings its own in front, so the text has no
    // empty last line.
    text += Fmt(Txt(MasterSaveResult, 5), LtrRunText(s.OutputFolder));
    for (const std::string& cause : s.Causes) text += "\n" + cause;
    return text;
}

// An Incomplete of -1 counts as none here, so a saving that does not report it can still be a
// success.
std::string TfrmFinish::ResultHeading(const TSaveSummary& s) {
    // A saving that wrote nothing whole does not read as a success.
    const bool success = s.Failed == 0 && !s.Stopped && (s.Incomplete <= 0);
    // Saved 0, Incomplete 0 and Failed 3 give entry 18. With Incomplete 2 something was written,
    // and entry 6 is used, as it is for a run stopped before any file failed.
    const bool noneSaved = s.Saved == 0 && s.Incomplete <= 0 && s.Failed > 0;
    return success ? Txt(s_Community, 4) : Txt(MasterSaveResult, noneSaved ? 18 : 6);
}

void TfrmFinish::ShowSummary(const TSaveSummary& Summary) {
    try {
        lblMain->setText(Q(ResultHeading(Summary)));
        lblResult->setText(Q(SummaryText(Summary)));
        QStringList names;
        for (const std::string& n : Summary.FailedNames) names << Q(SanitizeUtf8(n));
        memFailed->setPlainText(names.join(QLatin1Char('\n')));
        // Counts the names listed below it, not Summary.Failed.
        lblFailed->setText(Q(Fmt(Txt(MasterSaveResult, 13), int64_t(names.size()))));
        lblFailed->setVisible(!names.isEmpty());
        memFailed->setVisible(!names.isEmpty());
        // The account and the list take the picture's width too.
        imgMain->setVisible(names.isEmpty());
        // Needed after the texts and the picture have changed, as both alter the heights. If the
        // page is not shown yet, the heights are only reset and showEvent measures them.
        FitTexts();
    } catch (...) {
        // The heading may still be the success text from PrepareInfo, so it is replaced after the
        // failure is noted.
        NoteCaughtException("summary of the saving");
        // Without its summary the page never reads as a success.
        lblMain->setText(Q(Txt(MasterSaveResult, 6)));
    }
}
