/*
 * Builds a dialog around one table of pages in which the tag, 0 to 5, ties everything together: it
 * picks the table row, the tile colour, the object name and the slot in Buttons. The constructor
 * creates the controls and fills their texts, and each later show refreshes the texts. A click
 * looks up its page at that moment and opens it, while an event filter swaps the button picture as
 * the mouse enters and leaves. One instance is shared through fCommunity.
 */
#include "mainwindow/uCommunity.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "mainwindow/uAbout.h"
#include "mainwindow/uMain.h"

namespace {

// The six pages of the maker, by Tag: name (the hint), page for every language, page for
// Russian and Ukrainian (empty: the same page for all).
struct TCommunityPage {
    // Also supplies the letter drawn on the tile.
    const char* Name;
    // When empty, a click on the button opens nothing.
    const char* Page;
    const char* RussianPage;
};
// The position in the table is the tag, so the order must match the colours in ButtonPicture. The
// empty row 3 keeps the last two pages at tags 4 and 5.
const TCommunityPage kPages[6] = {
    {"Forum", "https://www.tolvarsoftware.com/community/forum", "https://www.tolvarsoftware.com/ru/community/forum"},
    {"Blog", "https://www.tolvarsoftware.com/community/blog", "https://www.tolvarsoftware.com/ru/community/blog"},
    {"News", "https://www.tolvarsoftware.com/community/news", "https://www.tolvarsoftware.com/ru/community/news"},
    {"", "", ""},
    {"Videos", "https://www.tolvarsoftware.com/community/videos", ""},
    {"Stories", "https://www.tolvarsoftware.com/community/stories", "https://www.tolvarsoftware.com/ru/community/stories"},
};

// A button picture: a rounded tile with the network's initial; lighter while hovered.
QPixmap ButtonPicture(int Tag, bool Hover) {
    // The size equals the fixed button size and icon size set in the constructor, so the picture
    // is shown unscaled. The 55-pixel tile at 4,4 leaves 4 pixels at the left, top and right and
    // 10 at the bottom.
    QPixmap pm(63, 69);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    static const QColor colours[6] = {QColor(59, 89, 152), QColor(221, 120, 40), QColor(40, 150, 90),
                                      QColor(120, 120, 120), QColor(200, 40, 40), QColor(110, 70, 160)};
    // Tag is used as an index without a range check, so callers must pass 0 to 5.
    QColor c = colours[Tag];
    if (Hover) c = c.lighter(125);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 55, 55), 10, 10);
    QFont f = p.font();
    f.setPixelSize(28);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(4, 4, 55, 55), Qt::AlignCenter, QString::fromLatin1(kPages[Tag].Name).left(1));
    return pm;
}

}  // namespace

QString TfCommunity::PageOf(int Tag) {
    if (Tag < 0 || Tag > 5) return {};
    const TCommunityPage& pg = kPages[Tag];
    // A first character of zero means an empty string. Tag 4 has no Russian page, so it gives the
    // common page in every language.
    if (IsRussianOrUkrainian() && pg.RussianPage[0]) return QString::fromLatin1(pg.RussianPage);
    return QString::fromLatin1(pg.Page);
}

TfCommunity::TfCommunity(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    QVBoxLayout* v = SetUpBannerDialog(this, "fCommunity", imgMain);
    auto* sh2 = new QFrame(this);
    sh2->setFrameShape(QFrame::HLine);
    sh2->setFrameShadow(QFrame::Sunken);
    v->addWidget(sh2);
    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setWordWrap(true);
    lblInfo->setAlignment(Qt::AlignCenter);
    lblInfo->setContentsMargins(16, 4, 16, 4);
    v->addWidget(lblInfo);
    auto* pnButtons = new QHBoxLayout();
    pnButtons->setContentsMargins(16, 0, 16, 0);
    pnButtons->setSpacing(9);
    for (int tag = 0; tag < 6; ++tag) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("btnCommunity%1").arg(tag));
        b->setProperty("Tag", tag);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedSize(63, 69);
        b->setIconSize(QSize(63, 69));
        b->setIcon(ButtonPicture(tag, false));
        b->setToolTip(QString::fromLatin1(kPages[tag].Name));
        b->installEventFilter(this);
        // The tag is captured by value because the loop variable is gone when the click comes.
        // Asking PageOf only then makes the button follow a language changed meanwhile.
        connect(b, &QToolButton::clicked, this, [tag] {
            const QString page = PageOf(tag);
            if (!page.isEmpty()) OpenDocument(page.toStdString());
        });
        Buttons[tag] = b;
        pnButtons->addWidget(b);
    }
    pnButtons->addStretch(1);
    v->addLayout(pnButtons);
    AddBannerOkRow(this, v, btnOk, 16);
    // Must come after the label and the OK button exist, since it writes to both.
    ChangeLanguage();
}

void TfCommunity::ChangeLanguage() {
    try {
        const std::string caption = Txt(s_Community, 2).empty() ? std::string("%s Community") : Txt(s_Community, 2);
        setWindowTitle(QString::fromStdString(Fmt(caption, std::string("Tolvar Software"))));
        lblInfo->setText(QString::fromStdString(Txt(s_Community, 3)));
        btnOk->setText(QString::fromStdString(Txt(e_Controls, 0).empty() ? std::string("OK") : Txt(e_Controls, 0)));
        // The banner repeats the window title, so the title has to be set first.
        ShowBanner(imgMain, windowTitle());
        SetRightToLeftParams(this);
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

void TfCommunity::showEvent(QShowEvent* event) {
    ChangeLanguage();
    // The row layout gives no space to a hidden button, so tags 2 and 4 stand side by side.
    for (int tag = 0; tag < 6; ++tag) Buttons[tag]->setVisible(tag != 3);
    QDialog::showEvent(event);
}

bool TfCommunity::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        auto* b = qobject_cast<QToolButton*>(watched);
        if (b) {
            const int tag = b->property("Tag").toInt();
            // Under right-to-left layout the pictures are drawn mirrored.
            QPixmap pm = ButtonPicture(tag, event->type() == QEvent::Enter);
            if (IsRightToLeft) pm = QPixmap::fromImage(pm.toImage().mirrored(true, false));
            b->setIcon(pm);
        }
    }
    // The event is passed on rather than consumed, so the button still gets its own enter and
    // leave handling.
    return QDialog::eventFilter(watched, event);
}

TfCommunity* fCommunity() {
    // The main window owns the dialog; should it be deleted with its parent, the pointer turns
    // null instead of dangling.
    static QPointer<TfCommunity> w;
    if (!w) w = new TfCommunity(fMain);
    return w;
}
