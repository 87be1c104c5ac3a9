// The information panel. Widgets are placed by hand (as the panel's 192-pixel row panels
// ask), in Relayout: the picture on the left, the row panels after it, the thumbnail and
// analysis panels from the right edge. Row panels whose texts need more than 192 pixels
// are widened into the room the bar has to spare after the panels that show.
#include "mainwindow/uStatusBar.h"
#include "mainwindow/uPrognosisReads.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "common/e_uLanguage.h"
#include "gui/uBitmap.h"
#include "gui/uGuiFunctions.h"
#include "gui/uOffThread.h"
#include "gui/uQtText.h"
#include "gui/uSearchImage.h"
#include "gui/uSystemIcons.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "common/uSystemInfo.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uPrognosisRead.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"
#include "engine/e_uFailures.h"

namespace {

// A bar of 62 pixels holds two rows of 22 below an 8-pixel top margin. Row widths and positions
// below are reckoned from these three values, so a change to one moves the whole panel grid.
constexpr int kPanelWidth = 192;
constexpr int kRowHeight = 22;
constexpr int kHeight = 62;

// Left edge of panel k while the panels before it keep 192 pixels, with 14 pixels after the
// picture and 48 between panels. With a picture area of 56 the four start at 70, 310, 550 and 790.
// Widened panels stand further right, which Relayout works out by itself.
int PanelLeft(int k, int imageWidth) { return imageWidth + 14 + k * (48 + kPanelWidth); }

}  // namespace

// Extrapolates in proportion: the whole run is taken as Elapsed / Position, and what has passed is
// subtracted. 60 seconds at 0.25 give 240 - 60 = 180, shown as "0:03:00". Below half a percent the
// estimate is refused and Text is left as it was; the negated comparison refuses NaN as well.
bool RemainingTimeText(int64_t Elapsed, double Position, std::string& Text) {
    if (!(Position >= 0.005)) return false;
    const double r = double(Elapsed) / Position - double(Elapsed);
    // The cap keeps the conversion to an integer in range, and a Position above 1, which makes r
    // negative, gives zero time left instead of a negative one.
    const int64_t R = r > 0 ? int64_t(std::min(r, 1e12)) : 0;
    const int64_t h = R / 3600, m = R % 3600 / 60, s = R % 60;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                  static_cast<long long>(s));
    Text = buf;
    return true;
}

// Width of the picture area for a photo fitted into 100 x 40. A 400 x 100 photo is wider than that
// shape and takes 100; 200 x 100 is limited by its height and takes 40 / 100 * 200 = 80. A tall
// 100 x 200 comes to 20 and is raised to 48, the icon's width. Empty sizes give 48 before any
// division.
int PhotoAreaWidth(int W, int H) {
    if (W <= 0 || H <= 0) return 48;
    int A;
    if (W <= 48 && H <= 40) A = 48;
    else if (double(W) / 100.0 > double(H) / 40.0) A = 100;
    else A = int(40.0 / double(H) * double(W));
    return std::clamp(A, 48, 100);
}

// Counts how many panels fit at their plain 192 pixels, trying the fourth first. With a picture
// area of 56, four need 982 pixels, three 742 and two 502. The result is at least 1 however narrow
// the bar is, and CheckPanelsVisible relies on that when it uses n - 1 as a panel index.
int VisibleInfoPanels(int Available, int ImageWidth) {
    for (int k = 3; k >= 1; --k)
        if (PanelLeft(k, ImageWidth) + kPanelWidth <= Available) return k + 1;
    return 1;
}

TfrStatusBar::TfrStatusBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("frStatusBar"));
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    // The clock of the time estimate, in seconds. StartAnalyse, TimePause, TimeContinue and the
    // timer must read the same one, since they subtract its values from each other.
    Now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };

    pnImage = new QWidget(this);
    imgIcon = new QLabel(pnImage);
    imgIcon->setGeometry(8, 7, 48, 48);
    imgPhoto = new QLabel(pnImage);
    imgPhoto->hide();
    frSearchImage = new TfrmSearchImage(pnImage);
    frSearchImage->move(0, 7);
    frSearchImage->hide();
    if (IsRightToLeft) frSearchImage->move(imgIcon->x(), 7);

    for (int k = 0; k < 4; ++k) {
        pnInfo[size_t(k)] = new QWidget(this);
        pnInfo[size_t(k)]->setObjectName(QStringLiteral("pnInfo%1").arg(k));
    }
    // Row r belongs to panel r / 2, in its upper line when r is even and its lower line when odd:
    // row 5 is the lower line of panel 2. The rest of the class uses the same numbering for
    // StatusItems and the three label arrays.
    for (int r = 0; r < 8; ++r) {
        QWidget* pn = pnInfo[size_t(r / 2)];
        auto* c = new QLabel(pn);
        auto* v = new QLabel(pn);
        auto* s = new QLabel(pn);
        c->setObjectName(QStringLiteral("lblInfoCaption%1").arg(r));
        v->setObjectName(QStringLiteral("lblInfoValue%1").arg(r));
        s->setObjectName(QStringLiteral("imgInfoSize%1").arg(r));
        // The vertical position set here lasts, because ShowRow later changes x and width but
        // takes y and height from the label. The horizontal split at 90 pixels holds just until
        // the row is first filled.
        const int y = 8 + (r % 2) * kRowHeight;
        c->setGeometry(0, y, kPanelWidth, kRowHeight - 2);
        v->setGeometry(90, y, kPanelWidth - 90, kRowHeight - 2);
        s->setGeometry(90, y + 4, kPanelWidth - 90, kRowHeight - 10);
        s->hide();
        // The first heading is bold. RowNeed and SetFitted measure with the label's own font, so
        // the wider letters are counted without special handling.
        if (r == 0) {
            QFont f = c->font();
            f.setBold(true);
            c->setFont(f);
        }
        arCaptions[size_t(r)] = c;
        arValues[size_t(r)] = v;
        arSizes[size_t(r)] = s;
    }

    lblWideInfo = new QLabel(this);
    lblWideInfo->setObjectName(QStringLiteral("lblWideInfo"));
    lblWideInfo->setWordWrap(true);
    lblWideInfo->hide();

    pnThumbnails = new QWidget(this);
    lblThumbnails = new QLabel(pnThumbnails);
    lblThumbnails->setGeometry(0, 8, 160, 18);
    sbtnThumbnailsAbort = new QToolButton(pnThumbnails);
    sbtnThumbnailsAbort->setGeometry(0, 30, 22, 22);
    sbtnThumbnailsAbort->setToolTip(QStringLiteral("Abort thumbnails creating"));
    sbtnThumbnailsAbort->setText(QStringLiteral("\u00D7"));
    sbtnThumbnailsAbort->setAutoRaise(true);
    // The callback is looked up at the click, so it may be set after construction or left empty.
    connect(sbtnThumbnailsAbort, &QToolButton::clicked, this, [this] {
        if (OnThumbnailsAbort) OnThumbnailsAbort();
    });
    pgThumbnails = new QProgressBar(pnThumbnails);
    pgThumbnails->setGeometry(26, 33, 134, 16);
    pgThumbnails->setRange(0, 100);
    pgThumbnails->setTextVisible(false);
    pgThumbnails->setToolTip(QStringLiteral("0%"));
    pnThumbnails->resize(170, kHeight);
    pnThumbnails->hide();

    pnStatus = new QWidget(this);
    lblProgress = new QLabel(pnStatus);
    lblProgress->setGeometry(0, 6, 200, 18);
    pgProgress = new QProgressBar(pnStatus);
    pgProgress->setGeometry(0, 26, 176, 16);
    pgProgress->setRange(0, 100);
    pgProgress->setTextVisible(false);
    pgProgress->setToolTip(QStringLiteral("0%"));
    tbStop = new QToolButton(pnStatus);
    tbStop->setGeometry(180, 22, 24, 24);
    tbStop->setAutoRaise(true);
    lblTimeRemainingCaption = new QLabel(pnStatus);
    lblTimeRemainingCaption->setGeometry(0, 44, 120, 16);
    lblTimeRemainingValue = new QLabel(pnStatus);
    lblTimeRemainingValue->setGeometry(120, 44, 84, 16);
    lblTimeRemainingValue->hide();
    pnStatus->resize(210, kHeight);
    pnStatus->hide();

    tmrTimeRemaining = new QTimer(this);
    tmrTimeRemaining->setInterval(1000);
    connect(tmrTimeRemaining, &QTimer::timeout, this, &TfrStatusBar::tmrTimeRemainingTimer);

    // These calls need the labels made above. ChangeIcon with a negative index clears the picture
    // but returns before it sets a width, so the width is set separately: 8 pixels of margin and
    // the 48-pixel icon make 56.
    ChangeIcon(-1);
    ClearInfo();
    SetImageWidth(56);
}

// ---------------------------------------------------------------------------
// Layout

void TfrStatusBar::SetImageWidth(int W) {
    // Moves the panels but does not decide again how many fit. Callers that change the picture
    // follow this with CheckPanelsVisible, because a wider picture can push the last panel out of
    // the bar.
    FImageWidth = W;
    Relayout();
}

// Puts the child widgets in place from FImageWidth and FPanelWidths, without changing either or
// deciding which row panels show. CheckPanelsVisible sets the widths first and then calls this.
void TfrStatusBar::Relayout() {
    // Right to left, the bar reads from its right edge: the picture there, the panels after it
    // towards the left, the progress at the left edge.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int w = width();
    // Positions are reckoned from the left and mirrored at the end. In a bar of 1000 pixels a
    // panel at x 70 with width 192 goes to 1000 - 70 - 192 = 738 when reading right to left.
    const auto place = [&](QWidget* p, int x, int pw) { p->setGeometry(rtl ? w - x - pw : x, 0, pw, kHeight); };
    place(pnImage, rtl ? 8 : 0, FImageWidth);
    // The step uses the real width of each panel, so a widened one pushes those after it along:
    // with the first at 70 and 232 wide, the second starts at 350 instead of 310.
    for (int k = 0, x = PanelLeft(0, FImageWidth); k < 4; x += FPanelWidths[size_t(k)] + 48, ++k)
        place(pnInfo[size_t(k)], x, FPanelWidths[size_t(k)]);
    // The running right edge stays in left-to-right coordinates in both directions. In a bar of
    // 1000 pixels the analysis panel (210) gets 790 and the thumbnails (170) get 620; mirrored,
    // they stand at 0 and 210. A hidden panel takes no room, so the other moves up to the edge.
    int right = w;
    if (pnStatus->isVisible()) {
        right -= pnStatus->width();
        pnStatus->move(rtl ? w - right - pnStatus->width() : right, 0);
    }
    if (pnThumbnails->isVisible()) {
        right -= pnThumbnails->width();
        pnThumbnails->move(rtl ? w - right - pnThumbnails->width() : right, 0);
    }
    PlaceWideInfo();
}

// Lays the one wrapped text over the rows that AddWideInfo left blank for it. It follows the
// geometry and the hidden state of the row panels, so it has to run again after either changes.
void TfrStatusBar::PlaceWideInfo() {
    if (FWideRow < 0) {
        lblWideInfo->hide();
        return;
    }
    // Both rows of its two panels; one panel when the second does not show (a narrow window).
    const int k = FWideRow / 2;
    QRect room = pnInfo[size_t(k)]->geometry();
    // isHidden asks for the panel's own state, as CheckPanelsVisible set it, and not whether the
    // bar is on screen at the moment.
    if (k + 1 < 4 && !pnInfo[size_t(k + 1)]->isHidden()) room = room.united(pnInfo[size_t(k + 1)]->geometry());
    room.adjust(0, 4, 0, -4);
    lblWideInfo->setGeometry(room);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // AlignAbsolute stops Qt from swapping left and right in a right-to-left layout. The direction
    // is already worked out here, so without the flag the text would be mirrored twice and land at
    // the wrong edge.
    lblWideInfo->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft));
    // Whole where it fits; its whole text is its hint where it does not (a very narrow window).
    lblWideInfo->setToolTip(lblWideInfo->heightForWidth(room.width()) > room.height() ? lblWideInfo->text() : QString());
    // The text goes with the panel it starts in; if that one does not fit, the text is hidden too.
    lblWideInfo->setVisible(!pnInfo[size_t(k)]->isHidden());
}

// The width row r would need in order to be shown uncut, or 0 for a row without texts, which
// includes the blank rows under a wide text. It has to follow the placing in ShowRow: if the two
// differ, panels are widened too little and texts stay cut, or room is wasted.
int TfrStatusBar::RowNeed(int r) const {
    if (r < 0 || r >= 8 || size_t(r) >= StatusItems.size()) return 0;
    const TStatusItem& it = StatusItems[size_t(r)];
    if (it.sCaption.empty() && it.sValue.empty()) return 0;
    // As ShowRow places them: the heading rows' one text, else the caption, a blank's width
    // and the value (or the used-space bar).
    if (r < 2) return arCaptions[size_t(r)]->fontMetrics().horizontalAdvance(Q(Trim(Fmt("%s %s", it.sCaption, it.sValue)))) + 2;
    // The allowances cover the gap after the caption and the 2 pixels that SetFitted holds back. A
    // caption of 70 and a value of 150 need 76 + 154 = 230, so the panel asks for 38 beyond its
    // 192. A used-space bar counts as its full 100 pixels and 4 of margin, and a value as 40 at
    // least, the share ShowRow reserves for it.
    const int needCaption = arCaptions[size_t(r)]->fontMetrics().horizontalAdvance(Q(it.sCaption)) + 6;
    const int needValue = it.iSize > 0 ? 104 : arValues[size_t(r)]->fontMetrics().horizontalAdvance(Q(it.sValue)) + 4;
    return needCaption + std::max(needValue, 40);
}

// Decides how many panels show and how wide they are, then places them and cuts the texts anew.
// Anything that changes the bar's width, the picture's width, the texts, or whether the progress
// or thumbnail panel shows has to end here.
void TfrStatusBar::CheckPanelsVisible() {
    try {
        int available = width();
        if (pnStatus->isVisible()) available -= pnStatus->width();
        if (pnThumbnails->isVisible()) available -= pnThumbnails->width();
        const int n = VisibleInfoPanels(available, FImageWidth);
        // The panels that show keep their 192 pixels at least; those whose rows need more
        // share what is left of the bar after them.
        std::vector<int> want(size_t(n), 0);
        // A panel asks for the larger excess of its two rows. Rows needing 230 and 180 make it ask
        // for 38; when both fit into 192 it asks for 0.
        for (int k = 0; k < n; ++k) want[size_t(k)] = std::max({0, RowNeed(2 * k) - kPanelWidth, RowNeed(2 * k + 1) - kPanelWidth});
        // The room to share is what lies beyond the last panel that shows, less 8 pixels. At 1100
        // pixels with a picture of 56 and four panels it is 1100 - 982 - 8 = 110. It can fall
        // below zero: 985 pixels give -5.
        const std::vector<int> extra = ShareRoom(want, available - (PanelLeft(n - 1, FImageWidth) + kPanelWidth) - 8);
        bool changed = false;
        for (int k = 0; k < 4; ++k) {
            // Panels that do not show go back to 192, so that no old widening is left when they
            // appear again.
            const int w = kPanelWidth + (k < n ? extra[size_t(k)] : 0);
            changed = changed || FPanelWidths[size_t(k)] != w;
            FPanelWidths[size_t(k)] = w;
        }
        Relayout();
        for (int k = 0; k < 4; ++k) pnInfo[size_t(k)]->setVisible(k < n);
        // Texts were cut for the old widths, so a new width means fitting the rows again. The four
        // rows under a wide text are passed over; they are blank and lblWideInfo covers them.
        if (changed)
            for (int r = 0; r < 8; ++r)
                if (FWideRow < 0 || r < FWideRow || r >= FWideRow + 4) ShowRow(r);
        // Relayout has already placed the wide text, but before the visibility of the panels was
        // settled. This second call reads the new state, so the text covers one panel or two as it
        // should.
        PlaceWideInfo();
    } catch (...) {
        // Layout only: nothing read or saved depends on it.
    }
}

void TfrStatusBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    CheckPanelsVisible();
}

// ---------------------------------------------------------------------------
// Rows

namespace {
// Shows a text in a label, cut short to the label's width with an ellipsis; the whole text
// becomes the label's hint when cut.
void SetFitted(QLabel* l, const std::string& text) {
    // The label must have its final width before this is called, because the cut is made once for
    // that width and is not repeated when the label is resized.
    const QString whole = Q(text);
    // Measured as the label measures it (the cut's own measure may differ by a pixel).
    const int room = std::max(0, l->width() - 2);
    const QString shown = l->fontMetrics().horizontalAdvance(whole) <= room ? whole : l->fontMetrics().elidedText(whole, Qt::ElideRight, room);
    l->setText(shown);
    l->setToolTip(shown != whole ? whole : QString());
}
}  // namespace

// Draws row r from StatusItems at its panel's current width, and can be repeated at will. Rows
// from 8 on may exist in StatusItems but have no labels, so they are passed over here.
void TfrStatusBar::ShowRow(int r) {
    if (r < 0 || r >= 8 || size_t(r) >= StatusItems.size()) return;
    const TStatusItem& it = StatusItems[size_t(r)];
    QLabel* c = arCaptions[size_t(r)];
    QLabel* v = arValues[size_t(r)];
    QLabel* s = arSizes[size_t(r)];
    // Texts stand at the reading direction's leading edge whatever their own script: a
    // Latin value ("2 KB") in a right-to-left bar sits by its caption, not at the far end.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const Qt::Alignment leading = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    c->setAlignment(leading);
    v->setAlignment(leading);
    const int pw = FPanelWidths[size_t(r / 2)];
    // Rows 0 and 1 are headings: caption and value are joined into one text across the panel, and
    // the value label and the bar stay hidden.
    if (r < 2) {
        c->resize(pw, c->height());
        SetFitted(c, Trim(Fmt("%s %s", it.sCaption, it.sValue)));
        v->clear();
        v->hide();
        s->hide();
        return;
    }
    // The caption takes what it needs up to all but 40 pixels; the value has the rest, a
    // blank's width after the caption. When the two do not fit side by side, a value that
    // fits beside 40 pixels of caption is shown whole and the caption is cut instead (a
    // picture's size or a date, in a language of long captions). Right to left, the caption
    // stands at the right.
    const auto place = [rtl, pw](QWidget* w, int x, int width) {
        w->setGeometry(rtl ? pw - x - width : x, w->y(), width, w->height());
    };
    const int needCaption = c->fontMetrics().horizontalAdvance(Q(it.sCaption)) + 6;
    // With 192 pixels, a caption needing 170 is first held to 152. If the value needs 100, the two
    // exceed 192 but 100 fits within 152, so the caption is cut to 92 and the value stands whole.
    // If the value needs 160, the caption keeps 152 and the value is cut to the remaining 40.
    int cw = std::min(needCaption, pw - 40);
    if (it.iSize <= 0) {
        const int needValue = v->fontMetrics().horizontalAdvance(Q(it.sValue)) + 4;
        if (needCaption + needValue > pw && needValue <= pw - 40) cw = pw - needValue;
    }
    place(c, 0, cw);
    SetFitted(c, it.sCaption);
    place(v, cw, pw - cw);
    // The bar is at most 100 pixels wide. As the value's side has 40 pixels at least, the bar
    // keeps 36 even beside the longest caption.
    place(s, cw, std::min(100, pw - cw - 4));
    if (it.iSize > 0) {
        // A free size outside 0 to iSize is brought into that range, so the drawn share stays
        // between empty and full.
        ShowUsageBar(s, s->width(), it.iSize, std::clamp<int64_t>(it.iFreeSize, 0, it.iSize));
        s->show();
        v->hide();
    } else {
        s->hide();
        SetFitted(v, it.sValue);
        v->show();
    }
}

// Appends a row and returns its number, or -1 on failure. The free size comes before the total
// here, while ReplaceInfo and the stored item take the total first, so arguments can't be copied
// from one to the other. The row is cut to the panel's present width; a later CheckPanelsVisible
// widens the panel if there is room.
int TfrStatusBar::AddInfo(const std::string& Caption, const std::string& Value, int64_t iFreeSize, int64_t iSize) {
    try {
        StatusItems.push_back({Caption, Value, iSize, iFreeSize});
        const int r = int(StatusItems.size()) - 1;
        ShowRow(r);
        return r;
    } catch (...) {
        NoteCaughtException("status bar line " + Caption);
        return -1;
    }
}

// Reserves the four rows of two whole panels for one wrapped text, so that rows added afterwards
// carry on behind it.
void TfrStatusBar::AddWideInfo(const std::string& Text) {
    try {
        // From the start of a panel, with the panel after it still to come.
        size_t first = StatusItems.size() + StatusItems.size() % 2;
        // With 2 rows present the text takes rows 2 to 5; with 3 it skips one and takes 4 to 7.
        // With 5 it would need rows 6 to 9, so it becomes an ordinary row, as does a second wide
        // text, since there is one lblWideInfo.
        if (FWideRow >= 0 || first + 4 > 8) {
            AddInfo(Text);
            return;
        }
        while (StatusItems.size() < first + 4) StatusItems.push_back({});
        // Set once the blank items are in place. From here on CheckPanelsVisible leaves these rows
        // alone and PlaceWideInfo shows the text over them.
        FWideRow = int(first);
        lblWideInfo->setText(Q(Text));
        PlaceWideInfo();
    } catch (...) {
        NoteCaughtException("status bar text " + Text);
    }
}

// Rewrites a row that exists; other numbers, such as the -1 of a failed AddInfo, are ignored. The
// total comes before the free size, the reverse of AddInfo.
void TfrStatusBar::ReplaceInfo(int Number, const std::string& Caption, const std::string& Value, int64_t iSize,
                               int64_t iFreeSize) {
    if (Number < 0 || size_t(Number) >= StatusItems.size()) return;
    StatusItems[size_t(Number)] = {Caption, Value, iSize, iFreeSize};
    ShowRow(Number);
    // A longer text may widen its panel.
    if (isVisible()) CheckPanelsVisible();
}

// The labels are emptied by hand because ShowRow touches just the rows that have an item, so old
// texts would otherwise remain behind a shorter description.
void TfrStatusBar::ClearInfo() {
    for (int r = 0; r < 8; ++r) {
        arCaptions[size_t(r)]->clear();
        arCaptions[size_t(r)]->setToolTip({});
        arValues[size_t(r)]->clear();
        arValues[size_t(r)]->setToolTip({});
        arSizes[size_t(r)]->hide();
    }
    StatusItems.clear();
    // Forgets the awaited prognosis along with its row. Without this, a late answer could
    // overwrite a row that now belongs to another description.
    FPrognosisFile = FPrognosisRow = -1;
    FWideRow = -1;
    lblWideInfo->clear();
    lblWideInfo->hide();
}

void TfrStatusBar::SetInfoText(const QString& Text) {
    ClearInfo();
    AddInfo(Text.toStdString());
    CheckPanelsVisible();
}

// ---------------------------------------------------------------------------
// Descriptions

void TfrStatusBar::ChangeHint(const THintContext& C) {
    // The first state that applies wins: recovery, then search, then analysis, then search results
    // with nothing selected. Otherwise the selection in the list is described, and the tree node
    // when nothing is selected. Most branches clear the rows themselves; AnalyseDescription does
    // so on its own terms, as it may leave the text standing.
    try {
        TfrFileList* list = C.FileList;
        const std::string search = Trim(C.SearchingText);
        if (IsRecovering) {
            ClearInfo();
            AddInfo(T(3));
        } else if (IsSearching) {
            ClearInfo();
            AddInfo(search.empty() ? T(4) : Fmt(T(5), search));
            AddInfo(Fmt(T(8), std::string("0")));
        } else if (CurrentViewCategory != vcSearchResults && IsAnalysing) {
            AnalyseDescription();
        } else if (CurrentViewCategory == vcSearchResults && (!list || list->SelectedCount() == 0)) {
            ClearInfo();
            AddInfo(search.empty() ? T(6) : Fmt(T(7), search));
            AddInfo(Fmt(T(8), FormatNumber(list ? int64_t(list->ShownItems.size()) : 0)));
        } else {
            ClearInfo();
            const std::vector<int> selected = list ? list->SelectedFileNumbers() : std::vector<int>();
            if (!selected.empty()) {
                // Below a negative node other than -3, the selected entries stand for drives, so
                // their drive numbers are described and not the entries themselves. Numbers that
                // are no longer valid are dropped.
                if (C.NodeNumber != THintContext::NoNode && C.NodeNumber < 0 && C.NodeNumber != -3) {
                    std::vector<int> drives;
                    for (int f : selected)
                        if (!Files.IsWrongNumber(f)) drives.push_back(Files.List[size_t(f)].FileInfo.aDriveNumber);
                    DrivesDescription(drives);
                } else if (CurrentViewCategory == vcSubDrives) {
                    // This view can mix root folders with ordinary files. Roots alone are
                    // described as drives and a single file as a file; several entries that are
                    // not all roots have no common description, so just their count is shown.
                    bool allRoots = true;
                    for (int f : selected) allRoots = allRoots && Files.IsRootDir(f);
                    if (selected.size() == 1 && allRoots) {
                        DrivesDescription({Files.List[size_t(selected[0])].FileInfo.aDriveNumber});
                    } else if (selected.size() == 1) {
                        FilesDescription(selected, false, -1);
                    } else if (allRoots) {
                        std::vector<int> drives;
                        for (int f : selected) drives.push_back(Files.List[size_t(f)].FileInfo.aDriveNumber);
                        DrivesDescription(drives);
                    } else {
                        AddInfo(Fmt(PluralText(T(30), int64_t(selected.size())), FormatNumber(int64_t(selected.size()))));
                    }
                } else {
                    FilesDescription(selected, C.NodeDeleted, -1);
                }
            } else if (C.NodeNumber != THintContext::NoNode) {
                if (C.NodeNumber == -4) {
                    ComputerDescription(C.NodeText);
                } else if (C.NodeNumber < 0) {
                    AddInfo(C.NodeText);
                    AddInfo(T(29), FormatNumber(C.NodeChildCount));
                } else if (Files.IsRootDir(C.NodeNumber)) {
                    // A root folder is described as a drive, and that drive is taken from
                    // Drives.Current, not from the node's number.
                    DrivesDescription({Drives.Current});
                } else if (!Files.IsWrongNumber(C.NodeNumber)) {
                    FilesDescription({C.NodeNumber}, C.NodeDeleted, list ? int(list->ShownItems.size()) : 0);
                }
            }
        }
        // The rows above were cut to the widths of the previous description. This widens the
        // panels for the new texts where the bar has room.
        CheckPanelsVisible();
    } catch (...) {
        NoteCaughtException("status bar");
    }
}

void TfrStatusBar::AnalyseDescription() {
    // Returns before ClearInfo, so the text already standing is kept while the analysis progress
    // is showing elsewhere.
    if (OnGetIsAnalyseProgressShowing && OnGetIsAnalyseProgressShowing()) return;
    ClearInfo();
    const int d = Drives.Current;
    if (Drives.IsWrongNumber(d)) return;
    AddInfo(Fmt(T(1), Drives.List[size_t(d)].Caption));
    // One row is added in both cases. The blank keeps the second heading occupied, so the drive
    // type below lands in row 2, the first with separate caption and value.
    if (Files.FoundCount > 0) AddInfo(Fmt(T(2), FormatNumber(Files.FoundCount)));
    else AddInfo("");
    AddInfo(T(11), Drives.GetDriveTypeCaption(d));
    const int64_t S = Drives.KnownSize(d);
    if (S > 0) {
        AddInfo(T(12), FormatFileSize(S));
        if (Drives.IsVolume(d) || Drives.IsFound(d)) {
            const int64_t F = Drives.GetFreeSize(d, false);
            if (F > 0 && S >= F) {
                AddInfo(T(13), "", F, S);
                AddInfo(T(14), FormatFileSize(F));
            }
        }
    }
    if (!Drives.IsPhysical(d)) AddInfo(T(16), Drives.GetSystemNameBySystem(d, true));
}

// Adds rows without clearing first; ChangeHint has done that. One drive gets its details, several
// get sums and whatever they have in common. An invalid first number ends it, as that drive is the
// measure for the others.
void TfrStatusBar::DrivesDescription(const std::vector<int>& DriveNumbers) {
    if (DriveNumbers.empty()) return;
    const int d0 = DriveNumbers[0];
    if (Drives.IsWrongNumber(d0)) return;
    Drives.GetInfo(d0, false, false, false);
    if (DriveNumbers.size() == 1) {
        const TDriveInfo& di = Drives.List[size_t(d0)];
        AddInfo(di.Caption);
        AddInfo(Drives.GetDriveTypeCaption(d0));
        // After the two headings a wide text takes rows 2 to 5, which leaves rows 6 and 7. If
        // T(42) comes as well it is an ordinary line in row 6.
        if (const std::string access = Drives.NoAccessHint(d0); !access.empty()) AddWideInfo(access);
        // Its analysis was stopped: what shows of it is what was found until then.
        if (di.AnalyseStopped) AddWideInfo(T(42));
        const int64_t S = Drives.KnownSize(d0);
        // Physical drives get serial number and sector figures, and return before the file system
        // rows.
        if (Drives.IsPhysical(d0)) {
            if (S > 0) AddInfo(T(12), FormatFileSize(S));
            if (!di.Serial.empty()) AddInfo(T(15), di.Serial);
            if (di.SectorsCount > 0) AddInfo(T(18), FormatNumber(int64_t(di.SectorsCount)));
            if (di.BytesPerSector > 0) AddInfo(T(19), FormatNumber(int64_t(di.BytesPerSector)));
            return;
        }
        if (S > 0) {
            if (Drives.IsVolume(d0)) {
                const int64_t F = Drives.GetFreeSize(d0, false);
                if (F > 0 && S >= F) {
                    AddInfo(T(13), "", F, S);
                    AddInfo(T(14), FormatFileSize(F));
                }
            }
            AddInfo(T(12), FormatFileSize(S));
        }
        const std::string system = Drives.GetSystemNameBySystem(d0, false);
        if (!system.empty()) AddInfo(T(16), system);
        // With every row before it present (used-space bar, free size, size, system), this is row
        // 6 and the sector count row 7, the last that can be shown. Another row added further up
        // would push the sector count out of sight.
        AddInfo(T(17), FormatNumber(int64_t(di.FirstSector)));
        AddInfo(T(18), FormatNumber(int64_t(di.SectorsCount)));
        return;
    }
    AddInfo(Fmt(PluralText(T(30), int64_t(DriveNumbers.size())), FormatNumber(int64_t(DriveNumbers.size()))));
    const bool physical0 = Drives.IsPhysical(d0);
    std::string type = Drives.GetDriveTypeCaption(d0);
    bool typeCommon = true;
    const std::string system0 = physical0 ? std::string() : Drives.GetSystemNameBySystem(d0, false);
    bool systemCommon = !physical0;
    int64_t total = 0, freeTotal = 0;
    // Whether a sum of free space still means something. It is given up as soon as a drive with a
    // known size has no positive free size, or a drive differs from the first in being physical or
    // not.
    bool freeKept = Drives.IsVolume(d0);
    for (int d : DriveNumbers) {
        if (Drives.IsWrongNumber(d)) continue;
        Drives.GetInfo(d, false, false, false);
        if (Drives.GetDriveTypeCaption(d) != type) typeCommon = false;
        const bool physical = Drives.IsPhysical(d);
        // Sizes are summed over drives of the first one's kind. Volumes of 100 GB with 40 free and
        // 50 GB with no known free size give a total of 150 GB and no free-space rows, since 40
        // free of 150 would mislead.
        if (physical == physical0) {
            const int64_t s = Drives.KnownSize(d);
            if (s > 0) {
                total += s;
                if (freeKept) {
                    const int64_t f = physical ? 0 : Drives.GetFreeSize(d, false);
                    if (f > 0) freeTotal += f;
                    else freeKept = false;
                }
            }
        } else {
            freeKept = false;
        }
        if (systemCommon && Drives.GetSystemNameBySystem(d, false) != system0) systemCommon = false;
    }
    // When the types differ the row is added blank, so the sums still begin in row 2.
    AddInfo(typeCommon ? type : std::string());
    const bool showTotal = total > 0;
    if (freeKept && freeTotal > 0 && showTotal && total >= freeTotal) AddInfo(T(33), "", freeTotal, total);
    if (freeKept && freeTotal > 0) AddInfo(T(34), FormatFileSize(freeTotal));
    if (showTotal) AddInfo(T(32), FormatFileSize(total));
    if (systemCommon && !system0.empty()) AddInfo(T(16), system0);
}

// Adds rows for one file or a summary of several. An ObjectCount of -1 means that no count row is
// wanted; 0 is a real count and is shown.
void TfrStatusBar::FilesDescription(const std::vector<int>& FileNumbers, bool FolderDeleted, int ObjectCount) {
    if (FileNumbers.empty()) return;
    if (FileNumbers.size() == 1) {
        const int f = FileNumbers[0];
        if (Files.IsWrongNumber(f)) return;
        const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
        AddInfo(fi.strName);
        // Folders have a fixed text. For files the FileTypeOf callback decides when it is set,
        // otherwise the type follows from the name.
        AddInfo(fi.blnFolder ? Txt(e_General, 6) : FileTypeOf ? FileTypeOf(f) : Files.GetType(fi.strName));
        const std::string modified = FormatFileDate("ddddd t", fi.TimeStamp.dtModified);
        const std::string created = FormatFileDate("ddddd t", fi.TimeStamp.dtCreated);
        if (!modified.empty()) AddInfo(T(20), modified);
        if (!created.empty()) AddInfo(T(21), created);
        bool picture = false;
        // The callback decides alone when it is set. Without it, a file counts as a picture if Qt
        // has a reader for its extension, compared in lower case.
        if (IsFilePreviewedImage) {
            picture = IsFilePreviewedImage(fi.strName);
        } else if (!fi.blnFolder) {
            const QByteArray ext = QFileInfo(Q(fi.strName)).suffix().toLower().toLatin1();
            picture = !ext.isEmpty() && QImageReader::supportedImageFormats().contains(ext);
        }
        // The row first holds the text T(36). Its number is kept so that ShowPhotoSize can put the
        // dimensions there once SetPhotoPreview has them.
        if (picture) PhotoResolutionPos = AddInfo(T(35), T(36));
        if (!fi.blnFolder) AddInfo(T(31), FormatFileSize(fi.aSize));
        if (FolderDeleted || fi.blnDeleted) {
            AddInfo(T(22), T(24));
            if (!fi.blnFolder) {
                // A prognosis still to be read shows once it came (PrognosisCame).
                const int row = AddInfo(T(25), ShownPrognosis(f, true, true));
                // While the read is pending, the file and its row are remembered for
                // PrognosisCame. Otherwise the text just added is final and nothing is awaited.
                if (TPrognosisReads* reads = TPrognosisReads::Instance(); reads && reads->Pending(f)) {
                    FPrognosisFile = f;
                    FPrognosisRow = row;
                }
            }
        } else {
            AddInfo(T(22), T(23));
        }
        if (ObjectCount != -1) AddInfo(T(29), FormatNumber(ObjectCount));
        if (CurrentViewCategory == vcSearchResults && OnGetFileLocation) {
            const std::string path = OnGetFileLocation(f);
            if (!path.empty()) AddInfo(T(37), path);
        }
        return;
    }
    AddInfo(Fmt(PluralText(T(30), int64_t(FileNumbers.size())), FormatNumber(int64_t(FileNumbers.size()))));
    bool anyFolder = false;
    int64_t sum = 0;
    double mMin = 0, mMax = 0, cMin = 0, cMax = 0;
    bool first = true;
    for (int f : FileNumbers) {
        if (Files.IsWrongNumber(f)) continue;
        const TFileInfo& fi = Files.List[size_t(f)].FileInfo;
        anyFolder = anyFolder || fi.blnFolder;
        // Negative sizes count as 0, so they can't reduce the sum.
        sum += std::max<int64_t>(fi.aSize, 0);
        const double m = fi.TimeStamp.dtModified, c = fi.TimeStamp.dtCreated;
        // The first valid file sets all four limits. Starting from the initial zeros instead would
        // leave the earliest date at 0.
        if (first) {
            mMin = mMax = m;
            cMin = cMax = c;
            first = false;
        } else {
            mMin = std::min(mMin, m), mMax = std::max(mMax, m);
            cMin = std::min(cMin, c), cMax = std::max(cMax, c);
        }
    }
    // With a folder among the files no sum is shown, but the blank row still fills the second
    // heading and the dates stay in row 2 and after.
    AddInfo(anyFolder ? std::string() : Fmt("%s %s", T(32), FormatFileSize(sum)));
    auto range = [this](int caption, double lo, double hi) {
        // The formatted texts are compared, not the times, so two times that read the same appear
        // once and not as a range. If neither end gives a text, the row is left out.
        const std::string a = FormatFileDate("ddddd t", lo), b = FormatFileDate("ddddd t", hi);
        if (a.empty() && b.empty()) return;
        AddInfo(T(caption), a == b ? a : Fmt("%s - %s", a, b));
    };
    range(20, mMin, mMax);
    range(21, cMin, cMax);
}

// Accepts an answer just for the file whose row is still waiting. After a change of description
// ClearInfo has set both fields to -1, and an answer for the earlier file is dropped here.
void TfrStatusBar::PrognosisCame(int FileNumber) {
    if (FileNumber < 0 || FileNumber != FPrognosisFile || FPrognosisRow < 0 || size_t(FPrognosisRow) >= StatusItems.size())
        return;
    ReplaceInfo(FPrognosisRow, T(25), KnownPrognosis(FileNumber), 0, 0);
    FPrognosisFile = FPrognosisRow = -1;
}

void TfrStatusBar::ComputerDescription(const std::string& NodeText) {
    AddInfo(NodeText);
    AddInfo(GetComputerNameStr());
    const std::string user = GetUserNameStr();
    if (!user.empty()) AddInfo(T(9), user);
    AddInfo(T(10), GetOSName());
}

// ---------------------------------------------------------------------------
// Picture

void TfrStatusBar::ChangeIcon(int IconIndex) {
    try {
        // The icon, the photo and the search animation share one place, so the other two are
        // removed first. A negative index stops there and leaves the icon and the width as they
        // are.
        frSearchImage->StopSearch();
        frSearchImage->hide();
        imgPhoto->clear();
        imgPhoto->hide();
        if (IconIndex < 0) return;
        // Brings the area back to 8 + 48 = 56 pixels after a wider photo or the search animation,
        // which may make room for another row panel.
        SetImageWidth(imgIcon->x() + 48);
        CheckPanelsVisible();
        const TImageList* il = ImageList(48);
        imgIcon->setPixmap(il ? il->Picture(IconIndex) : QPixmap());
        imgIcon->show();
    } catch (...) {
        // The status bar's picture only: it stays empty, never wrong.
    }
}

void TfrStatusBar::ShowSearch(int IconIndex, bool CanMove) {
    try {
        imgIcon->clear();
        imgPhoto->clear();
        imgPhoto->hide();
        // The area ends where the animation ends, and its left edge depends on the reading
        // direction chosen in the constructor.
        SetImageWidth(frSearchImage->x() + frSearchImage->width());
        CheckPanelsVisible();
        if (CanMove) frSearchImage->StartSearch(IconIndex, -1);
        else frSearchImage->StopSearch();
        frSearchImage->show();
    } catch (...) {
        // The search animation only: the search itself goes on.
    }
}

// Writes to the row that FilesDescription noted, provided that such a row exists among the eight
// that can be shown.
void TfrStatusBar::ShowPhotoSize(const std::string& Value) {
    if (PhotoResolutionPos >= 0 && PhotoResolutionPos < 8 && size_t(PhotoResolutionPos) < StatusItems.size())
        ReplaceInfo(PhotoResolutionPos, T(35), Value, 0, 0);
}

void TfrStatusBar::SetPhotoPreview(const QImage& anImage, const QSize& FullSize) {
    try {
        // During these operations the picture area and the rows show their progress, so a preview
        // arriving late is dropped.
        if (IsAnalysing || IsRecovering || IsSearching) return;
        if (anImage.width() <= 0 || anImage.height() <= 0) {
            // No picture to show: the file's icon stays, and the size row gives the size the
            // picture's header tells, or says that it cannot be shown.
            ChangeIcon(aPhotoIndex);
            ShowPhotoSize(FullSize.isValid() && !FullSize.isEmpty() ? Fmt("%d x %d", FullSize.width(), FullSize.height()) : T(41));
            CheckPanelsVisible();
            return;
        }
        if (Settings.Main.PreviewInStatusBar) {
            imgIcon->clear();
            frSearchImage->StopSearch();
            frSearchImage->hide();
            // A 200 x 100 photo gets an area of 80 and becomes 80 x 40. A 100 x 200 one gets 48,
            // and the box of 48 x 48 makes it 24 x 48. Photos that fit the box are not enlarged.
            const int A = PhotoAreaWidth(anImage.width(), anImage.height());
            const int left = imgIcon->x();
            const QSize box(A, 40 + 8);
            QImage shown = anImage;
            if (anImage.width() > box.width() || anImage.height() > box.height())
                shown = anImage.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // The photo with a shadow under its right and bottom edges.
            QImage framed(shown.width() + 3, shown.height() + 3, QImage::Format_ARGB32);
            framed.fill(Qt::transparent);
            QPainter p(&framed);
            p.fillRect(QRect(3, 3, shown.width(), shown.height()), QColor(0, 0, 0, 60));
            p.drawImage(0, 0, shown);
            // The painter must let go of the image before it is turned into a pixmap, as it would
            // otherwise still be active on it.
            p.end();
            imgPhoto->setPixmap(QPixmap::fromImage(framed));
            imgPhoto->setGeometry(left, (kHeight - framed.height()) / 2, framed.width(), framed.height());
            imgPhoto->show();
            // The photo's area, its left margin and 8 pixels after it: 80 + 8 + 8 = 96 for the 200
            // x 100 example.
            SetImageWidth(A + left + 8);
        }
        // The image handed in may be a reduced one, so the full size is preferred where it is
        // known. The row is filled in even when the setting keeps the photo itself out of the bar.
        const QSize size = FullSize.isValid() && !FullSize.isEmpty() ? FullSize : anImage.size();
        ShowPhotoSize(Fmt("%d x %d", size.width(), size.height()));
        CheckPanelsVisible();
    } catch (...) {
        // An optional picture in the status bar: without it the file's icon stays.
    }
}

// ---------------------------------------------------------------------------
// Analysis

void TfrStatusBar::StartAnalyse(int IconIndex) {
    try {
        if (OnGetIsAnalyseProgressShowing && OnGetIsAnalyseProgressShowing()) return;
        ShowSearch(IconIndex, true);
        FAnalysing = true;
        lblTimeRemainingValue->hide();
        lblTimeRemainingCaption->setText(Q(T(39)));
        // Shown before CheckPanelsVisible, which takes this panel's width off the room for the
        // rows only if it is visible.
        pnStatus->show();
        // While the window's thread waits for the drive, the progress and its Stop stand in
        // front of the wait: no window of the wait comes, and Stop asks at once.
        SetDeviceWaitFront(pnStatus);
        CheckPanelsVisible();
        tmrTimeRemaining->start();
        FAnalyseStartTime = Now();
        FAnalysePausedTime = 0;
    } catch (...) {
        // Progress display only: the analysis goes on and reports its own result.
    }
}

void TfrStatusBar::StopAnalyse() {
    try {
        // Undoes StartAnalyse. The panel stops being the front of a device wait before it is
        // hidden, and the progress goes back to 0 so that the next analysis does not begin with
        // the old position.
        FAnalysing = false;
        SetDeviceWaitFront(nullptr);
        tmrTimeRemaining->stop();
        SetAnalyseProgress(0);
        pnStatus->hide();
        CheckPanelsVisible();
    } catch (...) {
        // Progress display only: the analysis has ended and reported its result.
    }
}

void TfrStatusBar::SetAnalyseProgress(double NewPosition) {
    try {
        // Written as a negation so that NaN becomes 0 as well; converting NaN to an integer below
        // would be undefined.
        if (!(NewPosition >= 0)) NewPosition = 0;
        if (NewPosition > 1) NewPosition = 1;
        // Stored on every call, even when the bar does not move, because the timer estimates from
        // this finer value.
        AnalysePosition = NewPosition;
        const int pos = int(NewPosition * pgProgress->maximum());
        // The bar, its hint and the main title change once per whole step: 0.251 and 0.257 both
        // give 25, and the second does nothing. During recovery they are left alone.
        if (pos != pgProgress->value() && !IsRecovering) {
            pgProgress->setValue(pos);
            const int percent = int(NewPosition * 100);
            pgProgress->setToolTip(Q(Fmt("%d%%", percent)));
            if (OnUpdateMainTitle) OnUpdateMainTitle(percent);
        }
    } catch (...) {
        // Progress display only: the analysis goes on and reports its own result.
    }
}

void TfrStatusBar::tmrTimeRemainingTimer() {
    try {
        // The same limit as in RemainingTimeText. Until it is reached the caption set by
        // StartAnalyse stays.
        if (AnalysePosition < 0.005) return;
        const int64_t elapsed = int64_t(std::floor(Now() - FAnalyseStartTime));
        std::string text;
        // The clock is the system time and can be set back, so a negative elapsed time is taken as
        // 0.
        if (!RemainingTimeText(std::max<int64_t>(elapsed, 0), AnalysePosition, text)) return;
        lblTimeRemainingCaption->setText(Q(T(38)));
        lblTimeRemainingValue->setText(Q(text));
        lblTimeRemainingValue->show();
    } catch (...) {
        // An estimate only: the time left is shown again on the next tick.
    }
}

// Each call needs its own TimeContinue. With one missing the depth stays above 0, and the timer
// and the animation are not resumed.
void TfrStatusBar::TimePause() {
    // Only the outermost pause stops the clock; nested modal windows count once.
    if (FPauseDepth++ > 0) return;
    if (FAnalysing) {
        FAnalysePausedTime = Now();
        tmrTimeRemaining->stop();
    }
    // The animation stops but is not hidden; TimeContinue takes its being visible as the sign to
    // start it again.
    frSearchImage->StopSearch();
}

void TfrStatusBar::TimeContinue() {
    // A call without a matching pause is ignored, which keeps the depth from going negative.
    if (FPauseDepth == 0) return;
    if (--FPauseDepth > 0) return;
    if (frSearchImage->isVisible()) frSearchImage->StartSearch(-1, -1);
    if (FAnalysing && FAnalysePausedTime > 0) {
        // The start is moved on by the length of the pause, so the pause does not count as working
        // time. Started at 1000, paused at 1060 and continued at 1090, the start becomes 1030 and
        // the elapsed time is still 60. An analysis begun during the pause has 0 as its pause time
        // and is not shifted.
        FAnalyseStartTime += Now() - FAnalysePausedTime;
        FAnalysePausedTime = 0;
        tmrTimeRemaining->start();
    }
}

// ---------------------------------------------------------------------------
// Thumbnails, language, colours

void TfrStatusBar::ThumbnailStart() {
    pnThumbnails->show();
    // The thumbnail panel takes 170 pixels from the rows, so their number and widths are settled
    // again, here and when it is hidden.
    CheckPanelsVisible();
}

void TfrStatusBar::ThumbnailStop() {
    pnThumbnails->hide();
    CheckPanelsVisible();
}

void TfrStatusBar::ThumbnailProgress(double NewPosition) {
    // The same treatment as in SetAnalyseProgress: NaN and negative values become 0, and the bar
    // is touched just when its whole step changes.
    if (!(NewPosition >= 0)) NewPosition = 0;
    if (NewPosition > 1) NewPosition = 1;
    const int pos = int(pgThumbnails->maximum() * NewPosition);
    if (pos != pgThumbnails->value()) {
        pgThumbnails->setValue(pos);
        pgThumbnails->setToolTip(Q(Fmt("%d%%", int(NewPosition * 100))));
    }
}

void TfrStatusBar::ChangeLanguage() {
    lblProgress->setText(Q(T(0)));
    // T(39) belongs to an analysis that has no estimate yet, T(38) to the other cases. The visible
    // time value tells them apart, so a language change keeps the caption in step with what is
    // shown.
    lblTimeRemainingCaption->setText(Q(FAnalysing && lblTimeRemainingValue->isVisible() ? T(38) : T(FAnalysing ? 39 : 38)));
    lblThumbnails->setText(Q(T(40)));
}

void TfrStatusBar::ChangeColors(bool VistaColors) {
    try {
        // Colours are packed with red in the lowest byte, the order in which col unpacks them: the
        // gradient colour (215, 228, 242) becomes 0xF2E4D7. Both helpers must keep the same order
        // or red and blue change places.
        auto bgr = [](const QColor& c) { return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16; };
        auto col = [](uint32_t v) { return QColor(int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF)); };
        const QColor face = palette().color(QPalette::Button);
        const QColor gradient(215, 228, 242);
        const QColor c = VistaColors ? col(DarkenColor(BlendColors(bgr(face), bgr(gradient), 70), -3)) : face;
        FPanelColor = c;
        QPalette p = palette();
        // Window is the role that the automatic background fill, switched on in the constructor,
        // paints with.
        p.setColor(QPalette::Window, c);
        setPalette(p);
        // Caption texts a little lighter than values.
        const QColor caption = p.color(QPalette::WindowText).lighter(160);
        // Starts at 1, so the bold first heading keeps the full text colour.
        for (int r = 1; r < 8; ++r) {
            QPalette lp = arCaptions[size_t(r)]->palette();
            lp.setColor(QPalette::WindowText, caption);
            arCaptions[size_t(r)]->setPalette(lp);
        }
        for (QLabel* l : {lblThumbnails, lblTimeRemainingCaption, lblProgress}) {
            QPalette lp = l->palette();
            lp.setColor(QPalette::WindowText, caption);
            l->setPalette(lp);
        }
    } catch (...) {
        // Colours only: nothing read or saved depends on them.
    }
}

void TfrStatusBar::SetStopAction(QAction* Action) {
    if (!Action) return;
    // The 24-pixel button shows the command's picture; its caption is the hint.
    if (Action->icon().isNull()) Action->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    // The action now supplies the button's icon, hint and enabled state, and a click triggers it,
    // so no separate connection is made.
    tbStop->setDefaultAction(Action);
    tbStop->setToolButtonStyle(Qt::ToolButtonIconOnly);
}
