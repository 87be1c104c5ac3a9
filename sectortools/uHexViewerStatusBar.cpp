// The hex viewer's status bar: see the header.
#include "sectortools/uHexViewerStatusBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include "gui/uQtText.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "gui/uStyle.h"

namespace {
// Shows the position of the hex view as pairs of caption and value labels, with a label for read
// errors between the first pair and the second. The constructor builds the row, then sets the
// texts and colours once; afterwards the Change routines refresh single parts. SectorText and
// SelectionText build the strings without touching a label. ChangeColors only works out and stores
// the background colours, and paintEvent draws the background with them, so a colour change shows
// at the repaint it asks for.
std::string Whole(int64_t n) { return FormatFloatShort(double(n), 15, 0, true); }
}  // namespace

TfrmHexViewerStatusBar::TfrmHexViewerStatusBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("frmStatusBar"));
    setFixedHeight(24);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 16, 0);
    row->setSpacing(0);
    // Takes the label pointers by reference, so a call fills two members at once. The container it
    // returns is a child of the bar and is freed with it.
    auto pair = [this](QLabel*& caption, QLabel*& value, const char* name) {
        auto* w = new QWidget(this);
        w->setObjectName(QString::fromLatin1(name));
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        caption = new QLabel(w);
        value = new QLabel(w);
        value->setLayoutDirection(Qt::LeftToRight);  // numbers read left to right
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->addWidget(caption);
        l->addWidget(value, 1);
        return w;
    };
    row->addWidget(pair(lblCaption0, lblValue0, "pnInfo0"), 1);
    lblReadError = new QLabel(this);
    lblReadError->setObjectName(QStringLiteral("lblReadError"));
    lblReadError->setStyleSheet(QStringLiteral("color: #c00000"));
    lblReadError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblReadError->hide();
    row->addWidget(lblReadError, 2);
    // The containers of pairs 1 and 2 are kept in members because paintEvent draws a separator at
    // the left edge of each; the left margin of 24 holds the text off that line.
    pnInfo1_ = pair(lblCaption1, lblValue1, "pnInfo1");
    pnInfo1_->setMinimumWidth(200);
    pnInfo1_->setContentsMargins(24, 0, 24, 0);
    row->addWidget(pnInfo1_);
    pnInfo2_ = pair(lblCaption2, lblValue2, "pnInfo2");
    pnInfo2_->setMinimumWidth(180);
    pnInfo2_->setContentsMargins(24, 0, 0, 0);
    row->addWidget(pnInfo2_);
    // Both calls write to the labels, so they must come after all the pairs exist.
    ChangeLanguage();
    ChangeColors(IsVista);
}

QString TfrmHexViewerStatusBar::SectorText(int64_t SectorNumber, int64_t SectorsCount) {
    // A number above the count is shown alone, as "x of y" would make no sense; a number equal to
    // the count still gets both.
    if (SectorNumber > SectorsCount) return Q(Whole(SectorNumber));
    return Q(Fmt(FormText(::HexViewer, 8, "%s of %s"), Whole(SectorNumber), Whole(SectorsCount)));
}

QString TfrmHexViewerStatusBar::SelectionText(int64_t SelStart, int64_t SelSize) {
    if (SelSize <= 0) return {};
    // The end is the last selected byte, not the one after it: start 512 and size 512 give "200 -
    // 3FF".
    return QStringLiteral("%1 - %2").arg(QString::number(SelStart, 16).toUpper(),
                                         QString::number(SelStart + SelSize - 1, 16).toUpper());
}

void TfrmHexViewerStatusBar::ChangeSector(int64_t SectorNumber, int64_t SectorsCount) {
    const QString t = SectorText(SectorNumber, SectorsCount);
    if (lblValue0->text() != t) lblValue0->setText(t);
}

void TfrmHexViewerStatusBar::ChangeSelection(int64_t SelStart, int64_t SelSize) {
    // Without a selection the range is empty, while the size is still written from SelSize.
    const QString range = SelectionText(SelStart, SelSize);
    if (lblValue1->text() != range) lblValue1->setText(range);
    const QString size = Q(FormatFileSize(SelSize));
    if (lblValue2->text() != size) lblValue2->setText(size);
}

void TfrmHexViewerStatusBar::ShowReadError(const QString& Text, bool Reading) {
    const QString style = Reading ? QString() : QStringLiteral("color: #c00000");
    if (lblReadError->styleSheet() != style) lblReadError->setStyleSheet(style);
    if (lblReadError->text() != Text) lblReadError->setText(Text);
    lblReadError->setToolTip(Text);
    lblReadError->setVisible(!Text.isEmpty());
}

void TfrmHexViewerStatusBar::ChangeLanguage() {
    lblCaption0->setText(Q(FormText(::HexViewer, 7, "Sector:")));
    lblCaption1->setText(Q(FormText(::HexViewer, 9, "Selection:")));
    lblCaption2->setText(Q(FormText(::HexViewer, 10, "Size:")));
}

void TfrmHexViewerStatusBar::ChangeColors(bool VistaStyle) {
    const QColor face = palette().color(QPalette::Button);
    // An invalid InfoPanelColor falls back to the button colour even in the Vista style; the
    // colours below derive from back_ or gradientTop_, so this must be set first.
    back_ = VistaStyle && InfoPanelColor.isValid() ? InfoPanelColor : face;
    gradientTop_ = VistaStyle && InfoGradientColor.isValid() ? InfoGradientColor : DarkenColor(back_, 10);
    gradientBottom_ = DarkenColor(back_, -2);
    sepTop_ = DarkenColor(back_, 5);
    sepBottom_ = DarkenColor(gradientTop_, 5);
    const QColor caption = CaptionTextColor.isValid() ? CaptionTextColor : palette().color(QPalette::WindowText);
    const QColor value = ValueTextColor.isValid() ? ValueTextColor : palette().color(QPalette::WindowText);
    for (QLabel* l : {lblCaption0, lblCaption1, lblCaption2}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, caption);
        l->setPalette(p);
    }
    for (QLabel* l : {lblValue0, lblValue1, lblValue2}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, value);
        l->setPalette(p);
    }
    update();
}

void TfrmHexViewerStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), back_);
    // The gradient fills the top four pixels, which the layout's top margin keeps free of labels;
    // the separators start below it.
    QLinearGradient g(0, 0, 0, 4);
    g.setColorAt(0, gradientTop_);
    g.setColorAt(1, gradientBottom_);
    p.fillRect(QRect(0, 0, width(), 4), g);
    for (QWidget* w : {pnInfo1_, pnInfo2_}) {
        QLinearGradient s(0, 4, 0, height());
        s.setColorAt(0, sepTop_);
        s.setColorAt(1, sepBottom_);
        p.fillRect(QRect(w->geometry().left(), 4, 1, height() - 4), s);
    }
}
