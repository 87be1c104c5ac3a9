/*
 * Draws the banner pictures, supplies the frame that banner dialogs share, and builds the about
 * box from them. A dialog calls SetUpBannerDialog for its column, adds its own rows, closes the
 * column with AddBannerOkRow and gives the banner its title through ShowBanner. DrawBanner takes
 * the title's place and font from BannerTextRoom and BannerFont, so their geometry has to stay in
 * step. The about box sets its texts in ChangeLanguage, when built and at each showing, and serves
 * its links through an event filter.
 */
#include "mainwindow/uAbout.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uMain.h"

namespace {
const char* const kCopyright = "Copyright \xC2\xA9 2009-2026 Tolvar Software. All rights reserved.";

// A plain-text label that only looks like a link; hovering and clicking are handled by the event
// filter of the window that installs one on it.
QLabel* LinkLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setCursor(Qt::PointingHandCursor);
    l->setTextFormat(Qt::PlainText);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0, 102, 204));
    l->setPalette(p);
    return l;
}
}  // namespace

namespace {
// The flags the title is measured with. DrawBanner draws with the same wrapping and alignment; if
// the two differed, a title that was measured to fit could be cut.
constexpr int kBannerTextFlags = int(Qt::AlignVCenter) | int(Qt::AlignLeft) | int(Qt::TextWordWrap);
}  // namespace

// The emblem is a square of two thirds of the height, 16 pixels from the edge, and the text begins
// 16 pixels after it. For 420 by 150 the square is 100 wide and the room starts at x 132, 280 wide
// and 134 high, which leaves 8 pixels at the right.
QRect BannerTextRoom(int Width, int Height) {
    const int side = Height * 2 / 3;
    return QRect(side + 32, 8, Width - side - 40, Height - 16);
}

// For a height of 150 the search starts at 25 pixels; heights under 72 start at 12. When no size
// fits, the font stays at 8 pixels, the last one tried.
QFont BannerFont(const QFont& Base, int Width, int Height, const QString& Title) {
    QFont f = Base;
    f.setBold(true);
    const QRect room = BannerTextRoom(Width, Height);
    // The largest size, from a sixth of the height down, at which every word of the title fits.
    for (int px = std::max(12, Height / 6); px >= 8; --px) {
        f.setPixelSize(px);
        const QRect need = QFontMetrics(f).boundingRect(room, kBannerTextFlags, Title);
        // Lines break only between words, so a word too long for the room shows up here as a width
        // beyond it.
        if (need.width() <= room.width() && need.height() <= room.height()) break;
    }
    return f;
}

QImage DrawBanner(int Width, int Height, const QString& Title) {
    QImage img(Width, Height, QImage::Format_ARGB32_Premultiplied);
    {
        // The inner block ends this painter before the image is mirrored and replaced; a new
        // painter then draws the title on the result.
        QPainter p(&img);
        QLinearGradient g(0, 0, 0, Height);
        g.setColorAt(0, QColor(250, 252, 253));
        g.setColorAt(1, QColor(196, 216, 240));
        p.fillRect(img.rect(), g);
        QSvgRenderer emblem(QStringLiteral(":/mainwindow/app.svg"));
        const int side = Height * 2 / 3;
        if (emblem.isValid()) emblem.render(&p, QRectF(16, (Height - side) / 2.0, side, side));
    }
    // The picture reads the other way under right-to-left layout; the title stays readable.
    if (IsRightToLeft) img = img.mirrored(true, false);
    QPainter p(&img);
    p.setFont(BannerFont(p.font(), Width, Height, Title));
    p.setPen(QColor(59, 89, 152));
    QRect room = BannerTextRoom(Width, Height);
    // Mirrors the room as the picture was mirrored: with a width of 420 its last pixel is 411, so
    // it moves to 420 - 411 - 1 = 8 and keeps clear of the emblem, now on the right.
    if (IsRightToLeft) room.moveLeft(Width - room.right() - 1);
    p.setLayoutDirection(IsRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // Left here means the leading side and becomes right under right-to-left layout. The result is
    // also marked absolute, so drawText does not turn it a second time.
    const Qt::Alignment align = QStyle::visualAlignment(p.layoutDirection(), Qt::AlignVCenter | Qt::AlignLeft);
    p.drawText(room, int(align) | int(Qt::TextWordWrap), Title);
    return img;
}

// The dialog must not have a layout yet, since the column installs itself as its layout. The
// banner label stays empty until ShowBanner is called.
QVBoxLayout* SetUpBannerDialog(QDialog* Dialog, const char* Name, QLabel*& Banner) {
    Dialog->setObjectName(QString::fromLatin1(Name));
    Dialog->setModal(true);
    Dialog->setAutoFillBackground(true);
    QPalette pal = Dialog->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Dialog->setPalette(pal);
    auto* v = new QVBoxLayout(Dialog);
    v->setContentsMargins(0, 0, 0, 8);
    Banner = new QLabel(Dialog);
    Banner->setObjectName(QStringLiteral("imgMain"));
    v->addWidget(Banner);
    return v;
}

// The row goes to the end of the column, so the other rows have to be added first. Its stretch
// comes before the button, so a widget inserted at index 0 stands at the leading edge.
QHBoxLayout* AddBannerOkRow(QDialog* Dialog, QVBoxLayout* Column, QPushButton*& Ok, int Margin) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(Margin, 0, Margin, 0);
    Ok = new QPushButton(Dialog);
    Ok->setObjectName(QStringLiteral("btnOk"));
    Ok->setDefault(true);
    row->addStretch(1);
    row->addWidget(Ok);
    Column->addLayout(row);
    QObject::connect(Ok, &QPushButton::clicked, Dialog, &QDialog::accept);
    return row;
}

// Redraws the whole picture, so calling it again takes up a new title or reading direction.
void ShowBanner(QLabel* Banner, const QString& Title) {
    Banner->setPixmap(QPixmap::fromImage(DrawBanner(420, 150, Title)));
    // The title drawn in the picture, for screen readers.
    Banner->setAccessibleName(Title);
    // The window is never narrower than its banner: the title is not cut at its side.
    Banner->setMinimumSize(420, 150);
}

TfAbout::TfAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    QVBoxLayout* v = SetUpBannerDialog(this, "fAbout", imgMain);
    auto* pnInformation = new QVBoxLayout();
    pnInformation->setContentsMargins(16, 8, 16, 0);
    auto line = [this] {
        auto* f = new QFrame(this);
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        return f;
    };
    lblCopyright = new QLabel(QString::fromUtf8(kCopyright), this);
    lblCopyright->setObjectName(QStringLiteral("lblCopyright"));
    lblWeb = LinkLabel(this, "lblWeb");
    lblSupport = LinkLabel(this, "lblSupport");
    pnInformation->addWidget(lblCopyright);
    pnInformation->addWidget(line());
    pnInformation->addWidget(lblWeb);
    pnInformation->addWidget(lblSupport);
    pnInformation->addWidget(line());
    v->addLayout(pnInformation);
    AddBannerOkRow(this, v, btnOk, 16);
    // Plain labels have no click signal, so the window watches their events itself.
    for (QLabel* l : {lblWeb, lblSupport}) l->installEventFilter(this);
    // Comes last because it writes to the labels, the banner and the button made above.
    ChangeLanguage();
}

QString TfAbout::WebUrl() { return QString::fromStdString(GetSiteUrl()); }
QString TfAbout::SupportUrl() { return QString::fromStdString(GetSupportPageUrl()); }

// A caption missing from the language file falls back to an English one, so no control is left
// blank by an empty entry.
void TfAbout::ChangeLanguage() {
    try {
        const std::string caption = Txt(s_About, 0).empty() ? std::string("About %s") : Txt(s_About, 0);
        setWindowTitle(QString::fromStdString(Fmt(caption, std::string("Tolvar Davensil"))));
        btnOk->setText(QString::fromStdString(Txt(e_Controls, 0).empty() ? std::string("OK") : Txt(e_Controls, 0)));
        lblWeb->setText(QString::fromStdString(GetSiteRootAddress()));
        lblSupport->setText(QString::fromStdString(GetSupportEmail()));
        const QString version = QString::fromStdString(Txt(s_About, 1).empty() ? std::string("Version") : Txt(s_About, 1));
        // The newline puts the version on a second line of the banner, below the program's name.
        ShowBanner(imgMain, QStringLiteral("Tolvar Davensil\n") + version + QStringLiteral(" 3.9"));
        lblCopyright->setText(Txt(s_About, 2).empty() ? QString::fromUtf8(kCopyright) : QString::fromStdString(Txt(s_About, 2)));
        SetRightToLeftParams(this);
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

// The texts are set again before the window appears, so a language changed since the last showing
// takes effect.
void TfAbout::showEvent(QShowEvent* event) {
    ChangeLanguage();
    QDialog::showEvent(event);
}

// Hovering underlines a link and is passed on as usual. The release of the mouse button opens the
// page and is consumed here, so the label does not see it.
bool TfAbout::eventFilter(QObject* watched, QEvent* event) {
    auto* l = qobject_cast<QLabel*>(watched);
    if (l && (l == lblWeb || l == lblSupport)) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            QFont f = l->font();
            f.setUnderline(event->type() == QEvent::Enter);
            l->setFont(f);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            OpenDocument((l == lblWeb ? WebUrl() : SupportUrl()).toStdString());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TfAbout* fAbout() {
    // The pointer turns null when the window is destroyed, for instance with its parent, and the
    // next call then makes a new one.
    static QPointer<TfAbout> w;
    if (!w) w = new TfAbout(fMain);
    return w;
}
