/*
 * Builds and runs the dialog that explains in four illustrated blocks where found files appear,
 * three of them with a link to go there. The constructor creates empty widgets once;
 * ChangeLanguage fills in texts and pictures, and runs again at each showing, so the dialog
 * follows the current language. A click on a link is caught by the event filter, kept in
 * FWhereAction and closes the dialog as accepted. Closing passes through done, which stores the
 * check box in Settings.Main.WhereBar, the same setting showEvent reads.
 */
#include "mainwindow/uWhere.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "common/uFormTexts.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uAbout.h"
#include "mainwindow/uMain.h"

namespace {

// The position of a text here is also its number in the WhereFiles section, so new texts go at the
// end and the order must stay.
const char* const kFallback[] = {
    "Where are my files?", "Do not show the Where My Files bar", "%d. %s", "Folders of the drive", "Find File",
    "Files found by the analysis are shown in the folders of the drive where they were.",
    "Files whose folder is unknown are gathered in the folder \"%s\".",
    "Files found by their content during a deep analysis are listed by type in their own folder.",
    "Use Find File to look for a file by its name, size or date among all files found.", "Show \"%s\"", "Find a file"};

// The fallback is read before FormText runs, even when a translation exists, so i must stay below
// the length of kFallback.
std::string W(size_t i) { return FormText(WhereFiles, i, kFallback[i]); }

// The block pictures: the program's own symbols on a light tile, 120 pixels square.
QPixmap BlockPicture(int i) {
    // Same order as the blocks: i runs from 0 to 3 and is not checked.
    static const char* const svgs[4] = {":/mainwindow/diskmanager.svg", ":/mainwindow/recoverylist.svg",
                                        ":/mainwindow/master.svg", ":/mainwindow/findfile.svg"};
    QImage img(120, 120, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(230, 238, 248));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 112, 112), 16, 16);
    QSvgRenderer r(QString::fromLatin1(svgs[i]));
    // A symbol that cannot be loaded leaves the plain tile. The 64 pixel symbol sits centred: 28 +
    // 64 + 28 = 120.
    if (r.isValid()) r.render(&p, QRectF(28, 28, 64, 64));
    // Painting has to end before the image is mirrored or converted below.
    p.end();
    return QPixmap::fromImage(IsRightToLeft ? img.mirrored(true, false) : img);
}

}  // namespace

TfWhere::TfWhere(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    QVBoxLayout* v = SetUpBannerDialog(this, "fWhere", imgMain);
    lblHeader = new QLabel(this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    lblHeader->setAlignment(Qt::AlignCenter);
    lblHeader->setWordWrap(true);
    QFont hf = lblHeader->font();
    hf.setPixelSize(19);
    lblHeader->setFont(hf);
    QPalette hp = lblHeader->palette();
    hp.setColor(QPalette::WindowText, QColor(59, 89, 152));
    lblHeader->setPalette(hp);
    v->addWidget(lblHeader);
    auto* sbMain = new QScrollArea(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setFrameShape(QFrame::NoFrame);
    sbMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content takes the width of the view, so the word-wrapped labels grow downwards and only
    // vertical scrolling is needed.
    sbMain->setWidgetResizable(true);
    auto* inner = new QWidget(sbMain);
    inner->setAutoFillBackground(true);
    inner->setPalette(palette());
    auto* blocks = new QVBoxLayout(inner);
    blocks->setContentsMargins(11, 24, 12, 8);
    blocks->setSpacing(32);
    for (int i = 0; i < 4; ++i) {
        TInfoBlock& b = FInfoBlocks[i];
        auto* block = new QHBoxLayout();
        b.Picture = new QLabel(inner);
        b.Picture->setFixedSize(120, 120);
        b.Picture->setAlignment(Qt::AlignTop);
        block->addWidget(b.Picture, 0, Qt::AlignTop);
        block->addSpacing(16);
        auto* content = new QVBoxLayout();
        b.Title = new QLabel(inner);
        b.Title->setWordWrap(true);
        QFont tf = b.Title->font();
        tf.setBold(true);
        b.Title->setFont(tf);
        b.Text = new QLabel(inner);
        b.Text->setWordWrap(true);
        b.Link = new QLabel(inner);
        b.Link->setObjectName(QStringLiteral("lblLink%1").arg(i));
        b.Link->setProperty("Tag", i);
        b.Link->setCursor(Qt::PointingHandCursor);
        QFont lf = b.Link->font();
        lf.setUnderline(true);
        b.Link->setFont(lf);
        QPalette lp = b.Link->palette();
        lp.setColor(QPalette::WindowText, QColor(0, 102, 204));
        b.Link->setPalette(lp);
        // A QLabel has no clicked signal, so the dialog watches the label's mouse events in
        // eventFilter.
        b.Link->installEventFilter(this);
        content->addWidget(b.Title);
        content->addSpacing(8);
        content->addWidget(b.Text);
        content->addSpacing(8);
        auto* linkRow = new QHBoxLayout();
        linkRow->addStretch(1);
        linkRow->addWidget(b.Link);
        content->addLayout(linkRow);
        content->addStretch(1);
        block->addLayout(content, 1);
        blocks->addLayout(block);
    }
    blocks->addStretch(1);
    sbMain->setWidget(inner);
    v->addWidget(sbMain, 1);
    auto* sh = new QFrame(this);
    sh->setFrameShape(QFrame::HLine);
    sh->setFrameShadow(QFrame::Sunken);
    v->addWidget(sh);
    cbDontShow = new QCheckBox(this);
    cbDontShow->setObjectName(QStringLiteral("cbDontShow"));
    AddBannerOkRow(this, v, btnOk, 12)->insertWidget(0, cbDontShow);
    resize(420, 560);
    FitWindowToScreenWhenShown(this);
    // Comes last because it writes to the header, the check box, the button and all four blocks
    // without testing the pointers.
    ChangeLanguage();
}

void TfWhere::ChangeLanguage() {
    try {
        setWindowTitle(QString::fromStdString(FormText(Menu, 86, "Where Are My Files")));
        lblHeader->setText(QString::fromStdString(W(0)));
        cbDontShow->setText(QString::fromStdString(W(1)));
        btnOk->setText(QString::fromStdString(FormText(e_Controls, 0, "OK")));
        // These two names come from the general section and are used in the titles, the second
        // text and the links alike, so the wording agrees throughout.
        const std::string lostAndFound = Txt(e_General, 17), deep = Txt(e_General, 18);
        const std::string names[4] = {W(3), lostAndFound, deep, W(4)};
        const std::string texts[4] = {W(5), Fmt(W(6), lostAndFound), W(7), W(8)};
        const std::string links[4] = {"", Fmt(W(9), lostAndFound), Fmt(W(9), deep), W(10)};
        for (int i = 0; i < 4; ++i) {
            TInfoBlock& b = FInfoBlocks[i];
            // Numbers shown start at 1: with the fallback texts, block 0 reads "1. Folders of the
            // drive".
            b.Title->setText(QString::fromStdString(Fmt(W(2), int64_t(i + 1), names[i])));
            b.Text->setText(QString::fromStdString(texts[i]));
            b.Link->setText(QString::fromStdString(links[i]));
            // Drawn anew each time because the picture is mirrored for right-to-left languages.
            b.Picture->setPixmap(BlockPicture(i));
        }
        ShowBanner(imgMain, windowTitle());
        SetRightToLeftParams(this);
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

void TfWhere::showEvent(QShowEvent* event) {
    // The dialog object is reused, so the choice of an earlier showing is cleared first.
    FWhereAction = waNone;
    ChangeLanguage();
    // The box says "do not show", the setting says "show": each is the inverse of the other, here
    // and in done.
    cbDontShow->setChecked(!Settings.Main.WhereBar);
    // Gives false for a callback that is unset or throws, which hides the link.
    auto ask = [](const std::function<bool()>& f) {
        try {
            return f && f();
        } catch (...) {
            // Whether the help can open only: the button stays off.
            return false;
        }
    };
    FInfoBlocks[0].Link->setVisible(false);
    FInfoBlocks[1].Link->setVisible(ask(OnGetLostAndFound));
    FInfoBlocks[2].Link->setVisible(ask(OnGetDeepAnalyse));
    // The link to Find File is not offered while a search is running.
    FInfoBlocks[3].Link->setVisible(!IsSearching);
    QDialog::showEvent(event);
}

// QDialog's accept and reject both end here, so the check box counts however the user closes the
// dialog, Escape included.
void TfWhere::done(int r) {
    Settings.Main.WhereBar = !cbDontShow->isChecked();
    QDialog::done(r);
}

bool TfWhere::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        // Starts at 1 because the first block's link stays hidden. The block index is cast
        // directly, so a click in the third block gives TWhereAction(2); the enumeration's values
        // must keep the order of the blocks.
        for (int i = 1; i < 4; ++i)
            if (watched == FInfoBlocks[i].Link) {
                // Set before accept, so that the choice is in place when the dialog reports its
                // end.
                FWhereAction = TWhereAction(i);
                accept();
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

// Creates the dialog on first use and returns the same one afterwards. It belongs to fMain; should
// it be deleted, the QPointer turns null and the next call builds a new one.
TfWhere* fWhere() {
    static QPointer<TfWhere> w;
    if (!w) w = new TfWhere(fMain);
    return w;
}
