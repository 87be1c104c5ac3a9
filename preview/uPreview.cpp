// The pane's controls, actions, popup menus and the handlers of its host's events. The
// command row shows only what the shown kind offers; a kind whose previewer is not part of
// the program never becomes the shown type, so its commands stay hidden.
#include "preview/uPreview.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "gui/uGuiFunctions.h"
#include "gui/uListViews.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFailures.h"

namespace {
// A QPointer turns null by itself when the pane is destroyed, so GetFileDetails can test it at a
// moment when no pane exists. It does not own the pane; the Qt parent does.
QPointer<TfrPreview> gMainPane;


// Makes a fixed, icon-only tool bar. The buttons show no captions, so the action texts set in
// ChangeLanguage reach the user through tool tips and the popup menus.
QToolBar* SmallBar(QWidget* parent, const char* name) {
    auto* t = new QToolBar(parent);
    t->setObjectName(QLatin1String(name));
    t->setIconSize(QSize(16, 16));
    t->setToolButtonStyle(Qt::ToolButtonIconOnly);
    t->setMovable(false);
    t->setFloatable(false);
    return t;
}

// Makes a container whose layout is a QHBoxLayout without margins. CreateControls relies on that
// type when it casts layout() with static_cast to call addStretch or addWidget with a stretch
// factor, so another layout class here would make those casts invalid.
QWidget* Row(QWidget* parent, const char* name) {
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    return w;
}
}  // namespace

TfrPreview* MainPreviewPane() { return gMainPane; }
void SetMainPreviewPane(TfrPreview* Pane) { gMainPane = Pane; }
// Answers with an empty TDetails while no main pane is registered, so callers need no check of
// their own.
TDetails GetFileDetails(int FileNumber) {
    if (!gMainPane) return {};
    return gMainPane->GetDetails(FileNumber);
}

// The order of the calls matters. CreateActions comes first because the tool bars built in
// CreateControls are filled with its actions; BindHost needs the frPreview_main that
// CreateControls makes; ChangeLanguage replays the volume handler that BindHost has set.
// OnTypeChanged(ptClear) then brings the command row to its empty state.
TfrPreview::TfrPreview(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("frPreview"));
    CreateActions();
    CreateControls();
    BindHost();
    frPreview_main->AddPopupMenu(pmImage, pmMultimedia, pmPDF, pmArchive, pmMail);
    ChangeLanguage();
    OnTypeChanged(ptClear);
    sbtnFullScreen->hide();
}

// The comparison matters because a pane other than the registered one, such as one in full screen,
// can be destroyed while the main pane lives on. Clearing the pointer here already stops
// GetFileDetails from reaching a pane whose destruction has begun.
TfrPreview::~TfrPreview() {
    if (gMainPane == this) gMainPane = nullptr;
}

void TfrPreview::CreateActions() {
    // SP_CustomBase serves as the mark for "no icon": actions made without a second argument, such
    // as the archive view styles, appear as text or check items.
    auto make = [this](const char* name, QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        if (icon != QStyle::SP_CustomBase) a->setIcon(style()->standardIcon(icon));
        return a;
    };
    actRotate90Left = make("actRotate90Left", QStyle::SP_ArrowLeft);
    actRotate180 = make("actRotate180", QStyle::SP_BrowserReload);
    actRotate90Right = make("actRotate90Right", QStyle::SP_ArrowRight);
    actChangeFirstCluster = make("actChangeFirstCluster", QStyle::SP_FileDialogDetailedView);
    actMultimediaPlay = make("actMultimediaPlay", QStyle::SP_MediaPlay);
    actMultimediaStop = make("actMultimediaStop", QStyle::SP_MediaStop);
    actMultimediaRew = make("actMultimediaRew", QStyle::SP_MediaSeekBackward);
    actMultimediaFwd = make("actMultimediaFwd", QStyle::SP_MediaSeekForward);
    actMultimediaVolume = make("actMultimediaVolume", QStyle::SP_MediaVolume);
    actPDFFirstPage = make("actPDFFirstPage", QStyle::SP_MediaSkipBackward);
    actPDFPrevPage = make("actPDFPrevPage", QStyle::SP_ArrowBack);
    actPDFNextPage = make("actPDFNextPage", QStyle::SP_ArrowForward);
    actPDFLastPage = make("actPDFLastPage", QStyle::SP_MediaSkipForward);
    actPDFZoomOut = make("actPDFZoomOut", QStyle::SP_ArrowDown);
    actPDFZoomIn = make("actPDFZoomIn", QStyle::SP_ArrowUp);
    actPDFZoomWidth = make("actPDFZoomWidth", QStyle::SP_TitleBarMaxButton);
    actPDFZoomPage = make("actPDFZoomPage", QStyle::SP_TitleBarNormalButton);
    actArchiveLargeIcons = make("actArchiveLargeIcons");
    actArchiveIcons = make("actArchiveIcons");
    actArchiveList = make("actArchiveList");
    actArchiveDetails = make("actArchiveDetails");
    for (QAction* a : {actArchiveLargeIcons, actArchiveIcons, actArchiveList, actArchiveDetails}) a->setCheckable(true);
    actMailSaveAttach = make("actMailSaveAttach", QStyle::SP_DialogSaveButton);
    actMailSaveAllAttach = make("actMailSaveAllAttach", QStyle::SP_DialogSaveButton);

    // Ties an action to one host command. The lambda captures kind, cmd and arg by value because
    // it runs long after CreateActions has returned. frPreview_main does not exist yet at this
    // point; it is read through this when the action fires.
    auto pass = [this](QAction* a, TPreviewType kind, TPreviewCommand cmd, int arg = 0) {
        connect(a, &QAction::triggered, this, [this, kind, cmd, arg] { frPreview_main->PassCommand(kind, cmd, arg); });
    };
    pass(actRotate90Left, ptImage, pcRotateLeft);
    pass(actRotate180, ptImage, pcRotate180);
    pass(actRotate90Right, ptImage, pcRotateRight);
    pass(actMultimediaPlay, ptMultimedia, pcPlay);
    pass(actMultimediaStop, ptMultimedia, pcStop);
    pass(actMultimediaRew, ptMultimedia, pcRew);
    pass(actMultimediaFwd, ptMultimedia, pcFwd);
    pass(actPDFFirstPage, ptPDF, pcPDFFirstPage);
    pass(actPDFPrevPage, ptPDF, pcPDFPrevPage);
    pass(actPDFNextPage, ptPDF, pcPDFNextPage);
    pass(actPDFLastPage, ptPDF, pcPDFLastPage);
    pass(actPDFZoomOut, ptPDF, pcPDFZoomOut);
    pass(actPDFZoomIn, ptPDF, pcPDFZoomIn);
    pass(actPDFZoomWidth, ptPDF, pcPDFZoomFitWidth);
    pass(actPDFZoomPage, ptPDF, pcPDFZoomFitPage);
    // The last argument is the view style number, and it does not follow the menu order: 0 is
    // large icons, 1 details, 2 icons and 3 list. OnArchiveViewStyleChanged in BindHost maps the
    // same numbers back to the actions, so both places must change together.
    pass(actArchiveLargeIcons, ptArchive, pcArchiveChangeViewStyle, 0);
    pass(actArchiveIcons, ptArchive, pcArchiveChangeViewStyle, 2);
    pass(actArchiveList, ptArchive, pcArchiveChangeViewStyle, 3);
    pass(actArchiveDetails, ptArchive, pcArchiveChangeViewStyle, 1);
    pass(actMailSaveAttach, ptMail, pcMailSaveAttach);
    pass(actMailSaveAllAttach, ptMail, pcMailSaveAllAttach);
    // Volume does not go through pass because its argument is worked out at the click: the screen
    // x of the button's centre. If the tool bar gave no button, the default QPoint makes it 0.
    connect(actMultimediaVolume, &QAction::triggered, this, [this] {
        const QPoint c = tbtnMultimediaVolume ? tbtnMultimediaVolume->mapToGlobal(tbtnMultimediaVolume->rect().center()) : QPoint();
        frPreview_main->PassCommand(ptMultimedia, pcShowVolume, c.x());
    });
    // Works on the file the host is previewing now, not on one remembered when the menu opened. A
    // wrong index or an unset dialog hook ends the handler without a message.
    connect(actChangeFirstCluster, &QAction::triggered, this, [this] {
        const int n = frPreview_main->PreviewedFile.FileIndex;
        if (Files.IsWrongNumber(n) || !FAT.OnShowChangeFirstClusterForm) return;
        // The handler is called from Qt's event loop, which does not support exceptions passing
        // through it, so whatever the dialog throws is caught here and noted with the file number.
        try {
            FAT.OnShowChangeFirstClusterForm(Files.List[size_t(n)].FileInfo, false, true);
        } catch (...) {
            NoteCaughtException("first clusters of file " + std::to_string(n));
        }
    });

    // The menus and the tool bars share the same QAction objects. Disabling, hiding or renaming an
    // action once therefore changes it wherever it appears; hiding actChangeFirstCluster removes
    // it from the image, multimedia and PDF menus as well as from the command row.
    pmImage = new QMenu(this);
    pmImage->addActions({actChangeFirstCluster});
    pmImage->addSeparator();
    pmImage->addActions({actRotate90Left, actRotate180, actRotate90Right});
    pmMultimedia = new QMenu(this);
    pmMultimedia->addAction(actChangeFirstCluster);
    pmMultimedia->addSeparator();
    pmMultimedia->addActions({actMultimediaRew, actMultimediaPlay, actMultimediaFwd});
    pmMultimedia->addSeparator();
    pmMultimedia->addAction(actMultimediaVolume);
    pmPDF = new QMenu(this);
    pmPDF->addAction(actChangeFirstCluster);
    pmPDF->addSeparator();
    pmPDF->addActions({actPDFFirstPage, actPDFPrevPage, actPDFNextPage, actPDFLastPage});
    pmPDF->addSeparator();
    pmPDF->addActions({actPDFZoomOut, actPDFZoomIn, actPDFZoomWidth, actPDFZoomPage});
    pmArchive = new QMenu(this);
    pmArchive->addActions({actArchiveLargeIcons, actArchiveIcons, actArchiveList, actArchiveDetails});
    pmMail = new QMenu(this);
    pmMail->addActions({actMailSaveAttach, actMailSaveAllAttach});
}

void TfrPreview::CreateControls() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Header.
    pnHeader = Row(this, "pnHeader");
    pnHeaderLeft = new QWidget(pnHeader);
    pnHeaderLeft->setObjectName(QStringLiteral("pnHeaderLeft"));
    auto* hl = new QVBoxLayout(pnHeaderLeft);
    hl->setContentsMargins(4, 2, 2, 2);
    hl->setSpacing(1);
    lblHeader = new QLabel(pnHeaderLeft);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    QFont bold = lblHeader->font();
    bold.setBold(true);
    lblHeader->setFont(bold);
    pgMain = new QProgressBar(pnHeaderLeft);
    pgMain->setObjectName(QStringLiteral("pgMain"));
    // OnProgressChanged scales its fraction by this maximum, so the range also sets how fine the
    // bar's steps are.
    pgMain->setRange(0, 100);
    pgMain->setTextVisible(false);
    pgMain->setFixedHeight(6);
    pgMain->hide();
    hl->addWidget(lblHeader);
    hl->addWidget(pgMain);
    auto headerButton = [this](const char* name, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(pnHeader);
        b->setObjectName(QLatin1String(name));
        b->setAutoRaise(true);
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(12, 12));
        return b;
    };
    sbtnFullScreen = headerButton("sbtnFullScreen", QStyle::SP_TitleBarMaxButton);
    sbtnClose = headerButton("sbtnClose", QStyle::SP_TitleBarCloseButton);
    pnHeader->layout()->addWidget(pnHeaderLeft);
    static_cast<QHBoxLayout*>(pnHeader->layout())->addStretch(0);
    pnHeader->layout()->addWidget(sbtnFullScreen);
    pnHeader->layout()->addWidget(sbtnClose);
    v->addWidget(pnHeader);
    // The index is handed over together with the recovery list flag, since the host's PreviewFile
    // takes both to start a preview.
    connect(sbtnFullScreen, &QToolButton::clicked, this, [this] {
        if (OnFullScreen) OnFullScreen(frPreview_main->PreviewedFile.FileIndex, frPreview_main->PreviewedFile.IsRecoveryListPreview);
    });
    // The same button has two meanings. In full screen it ends the preview and closes through
    // OnClose; in the docked pane it asks the owner to hide the pane and leaves the preview as it
    // is.
    connect(sbtnClose, &QToolButton::clicked, this, [this] {
        if (IsFullScreen) {
            ClearPreview();
            // PumpMessages runs waiting events, and one of them may destroy this pane. OnClose is
            // a member, so it may be read only after the QPointer shows that the object still
            // exists; the order of the two tests must stay.
            QPointer<TfrPreview> self(this);
            PumpMessages();
            if (self && OnClose) OnClose();
        } else if (OnHidePane) {
            OnHidePane();
        }
    });

    // Command row.
    pnMenu = Row(this, "pnMenu");
    auto* row = static_cast<QHBoxLayout*>(pnMenu->layout());
    tbImage = SmallBar(pnMenu, "tbImage");
    tbImage->addActions({actRotate90Left, actRotate180, actRotate90Right});
    row->addWidget(tbImage);

    pnMultimedia = Row(pnMenu, "pnMultimedia");
    tbMultimedia = SmallBar(pnMultimedia, "tbMultimedia");
    tbMultimedia->addActions({actMultimediaRew, actMultimediaPlay, actMultimediaFwd});
    pnMultimedia->layout()->addWidget(tbMultimedia);
    static_cast<QHBoxLayout*>(pnMultimedia->layout())->addStretch(1);
    pnMultimediaRight = Row(pnMultimedia, "pnMultimediaRight");
    lblMultimediaInfo = new QLabel(QStringLiteral("0:00"), pnMultimediaRight);
    lblMultimediaInfo->setObjectName(QStringLiteral("lblMultimediaInfo"));
    auto* tbMultimediaRight = SmallBar(pnMultimediaRight, "tbMultimediaRight");
    tbMultimediaRight->addAction(actMultimediaVolume);
    // The tool bar creates the button when the action is added, so this lookup has to follow
    // addAction. The pointer is kept for placing the volume control and for
    // OnMultimediaGetVolumeButton.
    tbtnMultimediaVolume = qobject_cast<QToolButton*>(tbMultimediaRight->widgetForAction(actMultimediaVolume));
    pnMultimediaRight->layout()->addWidget(lblMultimediaInfo);
    pnMultimediaRight->layout()->addWidget(tbMultimediaRight);
    pnMultimedia->layout()->addWidget(pnMultimediaRight);
    row->addWidget(pnMultimedia, 1);

    pnPDF = Row(pnMenu, "pnPDF");
    auto* tbPDF1 = SmallBar(pnPDF, "tbPDF1");
    tbPDF1->addActions({actPDFFirstPage, actPDFPrevPage});
    lblPDFPages = new QLabel(QStringLiteral("1 / 5"), pnPDF);
    lblPDFPages->setObjectName(QStringLiteral("lblPDFPages"));
    edPDFPages = new QLineEdit(pnPDF);
    // The edit sits in the layout right after its label and starts hidden. OpenEdit and LeaveEdit
    // swap the two, so the number appears to become editable in place. The zoom label and edit
    // work the same way.
    edPDFPages->setObjectName(QStringLiteral("edPDFPages"));
    edPDFPages->hide();
    auto* tbPDF2 = SmallBar(pnPDF, "tbPDF2");
    tbPDF2->addActions({actPDFNextPage, actPDFLastPage});
    pnPDFRight = Row(pnPDF, "pnPDFRight");
    auto* tbPDF3 = SmallBar(pnPDFRight, "tbPDF3");
    tbPDF3->addAction(actPDFZoomOut);
    lblPDFZoom = new QLabel(QStringLiteral("100%"), pnPDFRight);
    lblPDFZoom->setObjectName(QStringLiteral("lblPDFZoom"));
    edPDFZoom = new QLineEdit(pnPDFRight);
    edPDFZoom->setObjectName(QStringLiteral("edPDFZoom"));
    edPDFZoom->hide();
    auto* tbPDF4 = SmallBar(pnPDFRight, "tbPDF4");
    tbPDF4->addAction(actPDFZoomIn);
    auto* tbPDF5 = SmallBar(pnPDFRight, "tbPDF5");
    tbPDF5->addActions({actPDFZoomWidth, actPDFZoomPage});
    // The order in these two lists is the order on screen. The element type is spelled out because
    // the pointers have different classes, from which a plain braced list could not deduce a
    // common type.
    for (QWidget* w : std::initializer_list<QWidget*>{tbPDF3, lblPDFZoom, edPDFZoom, tbPDF4, tbPDF5}) pnPDFRight->layout()->addWidget(w);
    for (QWidget* w : std::initializer_list<QWidget*>{tbPDF1, lblPDFPages, edPDFPages, tbPDF2}) pnPDF->layout()->addWidget(w);
    static_cast<QHBoxLayout*>(pnPDF->layout())->addStretch(1);
    pnPDF->layout()->addWidget(pnPDFRight);
    row->addWidget(pnPDF, 1);
    // The validator is a child of its edit and is deleted with it. The filter installed here and
    // on the labels below leads to eventFilter, which handles opening, Enter, Escape and loss of
    // focus.
    for (QLineEdit* e : {edPDFPages, edPDFZoom}) {
        e->setValidator(new QIntValidator(0, 1000000, e));
        e->installEventFilter(this);
    }
    for (QLabel* l : {lblPDFPages, lblPDFZoom}) l->installEventFilter(this);

    pnArchive = Row(pnMenu, "pnArchive");
    tbArchive = SmallBar(pnArchive, "tbArchive");
    tbtnArchiveView = new QToolButton(tbArchive);
    tbtnArchiveView->setObjectName(QStringLiteral("tbtnArchiveView"));
    tbtnArchiveView->setMenu(pmArchive);
    // In this mode the arrow part opens pmArchive, while a click on the button itself emits
    // clicked and moves on to the next view style.
    tbtnArchiveView->setPopupMode(QToolButton::MenuButtonPopup);
    tbtnArchiveView->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    tbArchive->addWidget(tbtnArchiveView);
    connect(tbtnArchiveView, &QToolButton::clicked, this, [this] { frPreview_main->PassCommand(ptArchive, pcArchiveSetNextViewStyle); });
    pnArchiveInfo = Row(pnArchive, "pnArchiveInfo");
    lblArchiveInfo = new QLabel(QStringLiteral("Items: 0"), pnArchiveInfo);
    lblArchiveInfo->setObjectName(QStringLiteral("lblArchiveInfo"));
    pnArchiveInfo->layout()->addWidget(lblArchiveInfo);
    pnArchive->layout()->addWidget(tbArchive);
    static_cast<QHBoxLayout*>(pnArchive->layout())->addStretch(1);
    pnArchive->layout()->addWidget(pnArchiveInfo);
    row->addWidget(pnArchive, 1);

    tbChangeFirstCluster = SmallBar(pnMenu, "tbChangeFirstCluster");
    tbChangeFirstCluster->addAction(actChangeFirstCluster);
    sbtnChangeFirstCluster = qobject_cast<QToolButton*>(tbChangeFirstCluster->widgetForAction(actChangeFirstCluster));
    if (sbtnChangeFirstCluster) sbtnChangeFirstCluster->setObjectName(QStringLiteral("sbtnChangeFirstCluster"));
    row->addWidget(tbChangeFirstCluster);
    row->addStretch(0);
    v->addWidget(pnMenu);
    // The bars start hidden so that OnTypeChanged decides what appears. The first-cluster command
    // is hidden twice, as a bar and as an action, because the action also stands in popup menus.
    for (QWidget* w : {static_cast<QWidget*>(tbImage), pnMultimedia, pnPDF, pnArchive, static_cast<QWidget*>(tbChangeFirstCluster)})
        w->hide();
    actChangeFirstCluster->setVisible(false);

    // The host is the one item in the column with a stretch factor, so it takes the height that
    // the header and the command row leave over. It is created after the actions and bars its
    // handlers will touch.
    frPreview_main = new TfrPreview_main(this);
    v->addWidget(frPreview_main, 1);
}

void TfrPreview::BindHost() {
    TfrPreview_main* h = frPreview_main;
    // The full window is recognised by its object name among the top-level widgets, so renaming
    // that window would make this answer false. A window that exists but is hidden does not count.
    h->OnGetIsFullWindowShowing = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("fPreviewFullWindow") && w->isVisible()) return true;
        return false;
    };
    // Sets the bar and the action but not pnMenu. OnTypeChanged reads the bar's state afterwards
    // and settles whether the row itself is shown.
    h->OnSetChangeFirstClusterVisible = [this](bool Value) {
        // Without the beginning-of-file dialog the command is not offered.
        const bool v = Value && bool(FAT.OnShowChangeFirstClusterForm);
        actChangeFirstCluster->setVisible(v);
        tbChangeFirstCluster->setVisible(v);
    };
    // Status 1 ends the progress display and, in full screen, adds the file name to the caption,
    // for example "Preview   [a.jpg]". Other statuses put the bare caption back in full screen, so
    // an old name does not stay up while the next file loads. A docked pane keeps the caption from
    // ChangeLanguage.
    h->OnStatusChanged = [this](int Status) {
        const std::string caption = FormText(Preview, 0, "Preview");
        if (Status == 1) {
            pgMain->hide();
            const int n = frPreview_main->PreviewedFile.FileIndex;
            if (IsFullScreen && !PreviewLink().IsFileWrongNumber(n))
                lblHeader->setText(Q(Fmt("%s   [%s]", caption, PreviewLink().GetFileName(n))));
        } else if (IsFullScreen) {
            lblHeader->setText(Q(caption));
        }
    };
    h->OnTypeChanged = [this](TPreviewType t) { OnTypeChanged(t); };
    h->OnProgressChanged = [this](double p) { OnProgressChanged(p); };
    // Full screen is barred from the start of a preview until OnPreviewFinish allows it again, so
    // the host has to report both ends.
    h->OnPreviewStart = [this](int) {
        if (OnSetFullScreenEnabled) OnSetFullScreenEnabled(false);
    };
    h->OnPreviewFinish = [this](int) {
        if (OnSetFullScreenEnabled) OnSetFullScreenEnabled(true);
    };
    // Returns false and leaves Picture untouched when no icon is selected, the index is negative,
    // or the list or its picture is missing. Otherwise Picture is filled with bg first, because a
    // new QImage holds undefined pixels and the icon's transparent parts would show them.
    h->OnGetIcon = [this](QImage& Picture, const QColor& bg, bool IsRecoveryListPreview) {
        int index = -1;
        if (!OnGetSelectedIcon || !OnGetSelectedIcon(index, IsRecoveryListPreview) || index < 0) return false;
        const TImageList* il = ImageList(48);
        if (!il) return false;
        const QPixmap p = il->Picture(index);
        if (p.isNull()) return false;
        Picture = QImage(p.size(), QImage::Format_ARGB32_Premultiplied);
        Picture.fill(bg);
        QPainter painter(&Picture);
        painter.drawPixmap(0, 0, p);
        return true;
    };
    // The status bar copy is sent for previews from outside the recovery list and when the setting
    // asks for it; an unset callback is skipped.
    h->OnImageReceived = [this](const QImage& anImage, const QSize& FullSize) {
        if (!frPreview_main->PreviewedFile.IsRecoveryListPreview && OnStatusBarPreviewChanged && Settings.Main.PreviewInStatusBar)
            OnStatusBarPreviewChanged(anImage, FullSize);
    };
    h->OnMultimediaTimeChanged = [this](const QString& Text) {
        lblMultimediaInfo->setText(Text);
        lblMultimediaInfo->setToolTip(Text);
    };
    // The action shows what a click will do next: a paused file offers Play, a running one offers
    // Pause.
    h->OnMultimediaPaused = [this](bool Paused) {
        actMultimediaPlay->setIcon(style()->standardIcon(Paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
        actMultimediaPlay->setText(Paused ? PM(3, "Play") : PM(4, "Pause"));
        actMultimediaPlay->setToolTip(actMultimediaPlay->text());
    };
    h->OnMultimediaStopped = [this](bool Stopped) {
        // Seeking is offered when the file is not stopped and the previewer also reports that it
        // can seek. The query is skipped for a stopped file because && stops at the first false.
        const bool on = !Stopped && frPreview_main->PassQuery(ptMultimedia, pqCanSeekEnabled) != 0;
        for (QAction* a : {actMultimediaRew, actMultimediaFwd, actMultimediaStop}) a->setEnabled(on);
    };
    h->OnMultimediaGetVolumeButton = [this]() -> QWidget* { return tbtnMultimediaVolume; };
    h->OnMultimediaVolumeChanged = [this](bool Mute, double Volume) {
        // Both values are kept so that ChangeLanguage can call this handler again and rebuild the
        // text in the new language without asking the player.
        MultimediaMute = Mute;
        MultimediaVolume = Volume;
        actMultimediaVolume->setIcon(style()->standardIcon(Mute ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
        // The cast cuts the fraction off: a volume of 0.755 gives 75.5 and is shown as 75%. When
        // muted, a word replaces the number, though the volume stays stored.
        const QString value = Mute ? PM(9, "muted") : QString::number(int(Volume * 100)) + QLatin1Char('%');
        actMultimediaVolume->setText(Q(Fmt(PM(8, "Volume: %s").toStdString(), value.toStdString())));
        actMultimediaVolume->setToolTip(actMultimediaVolume->text());
    };
    h->OnPDFSetNavigate = [this](bool CanFirst, bool CanPrev, bool CanNext, bool CanLast, int Page, int PageCount) {
        actPDFFirstPage->setEnabled(CanFirst);
        actPDFPrevPage->setEnabled(CanPrev);
        actPDFNextPage->setEnabled(CanNext);
        actPDFLastPage->setEnabled(CanLast);
        lblPDFPages->setText(Q(Fmt("%d / %d", Page, PageCount)));
    };
    h->OnPDFSetZoom = [this](int Zoom) { lblPDFZoom->setText(Q(Fmt("%d%%", Zoom))); };
    h->OnArchiveGetImages = [](TImageList*& Images16, TImageList*& Images32, TImageList*& Images48) {
        Images16 = ImageList(16);
        Images32 = ImageList(32);
        Images48 = ImageList(48);
    };
    h->OnArchiveKeyPress = [](QAbstractItemView* ListView, int ViewStyle, int& Key, Qt::KeyboardModifiers Shift) {
        ListViewKeyNavigate(ListView, ViewStyle, Key, Shift);
    };
    h->OnArchiveGetSystemIcon = [](const std::string& FileName, bool IsFolder) {
        return GetFileIconIndex(Q(FileName), false, IsFolder, false, false);
    };
    h->OnArchiveGetFolderIcon = [] { return IconFolder; };
    // Sizes from 1 to 1023 bytes are shown as 1 so that a file with content does not read as
    // empty. Other sizes are divided and cut: 0 stays 0, 2047 gives 1 and 5000 gives 4.
    h->OnArchiveGetSizeInKb = [](int64_t Size) { return Fmt("%s %s", FormatNumber(Size > 0 && Size < 1024 ? 1 : Size / 1024), Txt(e_General, 1)); };
    h->OnArchiveViewStyleChanged = [this](int ViewStyle) {
        // A style other than 1, 2 or 3 falls to large icons. Setting the check marks in one loop
        // keeps exactly one of the view actions checked, since they are not in an exclusive action
        // group.
        QAction* a = ViewStyle == 1 ? actArchiveDetails : ViewStyle == 2 ? actArchiveIcons : ViewStyle == 3 ? actArchiveList : actArchiveLargeIcons;
        for (QAction* x : {actArchiveLargeIcons, actArchiveIcons, actArchiveList, actArchiveDetails}) x->setChecked(x == a);
        pmArchive->setDefaultAction(a);
        tbtnArchiveView->setToolTip(Q(Fmt(Txt(Menu, 69), a->text().toStdString())));
    };
    h->OnArchiveInfoChanged = [this](int Count, bool HasSize, int64_t Size) {
        // The selected size is added when the host has one, and is left out in right-to-left
        // languages.
        std::string text = Fmt(PM(39, "%s items").toStdString(), FormatNumber(Count));
        if (HasSize && !IsRightToLeft) text += Fmt(PM(40, ", selected: %s").toStdString(), FormatFileSize(Size));
        lblArchiveInfo->setText(Q(text));
        lblArchiveInfo->setToolTip(Q(text));
    };
    h->OnMailSaveAttachEnabled = [this](bool Enabled) { actMailSaveAttach->setEnabled(Enabled); };
}

// ---------------------------------------------------------------------------

void TfrPreview::OnTypeChanged(TPreviewType PreviewType) {
    try {
        // isVisibleTo asks whether the bar would show if pnMenu did. Plain isVisible would be
        // false while the row is hidden, and the first-cluster command would then be lost at the
        // next change of type.
        const bool firstCluster = tbChangeFirstCluster->isVisibleTo(pnMenu);
        tbChangeFirstCluster->hide();
        tbImage->setVisible(PreviewType == ptImage);
        pnMultimedia->setVisible(PreviewType == ptMultimedia);
        // The type is tested first, so the previewer is asked about its buttons only when its own
        // kind is shown. A PDF or archive previewer that answers 0 keeps its bar hidden.
        const bool pdf = PreviewType == ptPDF && frPreview_main->PassQuery(ptPDF, pqCanShowMenuButtons) != 0;
        const bool archive = PreviewType == ptArchive && frPreview_main->PassQuery(ptArchive, pqCanShowMenuButtons) != 0;
        pnPDF->setVisible(pdf);
        pnArchive->setVisible(archive);
        // The layout keeps the first-cluster bar after the kind's bar.
        tbChangeFirstCluster->setVisible(firstCluster);
        if (PreviewType == ptMultimedia) pnMultimediaRight->adjustSize();
        sbtnFullScreen->setVisible(!IsFullScreen && PreviewType != ptClear);
        // The row collapses when it has nothing to offer. Mail has no bar of its own here, so for
        // mail the row appears only with the first-cluster command.
        pnMenu->setVisible(firstCluster || PreviewType == ptImage || PreviewType == ptMultimedia || pdf || archive);
        LayoutRightPanels();
    } catch (...) {
        // Toolbar buttons only: they follow the next preview.
    }
}

void TfrPreview::LayoutRightPanels() {
    // The layouts push each right panel to the row's end but never over its tool bar; a
    // label that may then be cut shows its text as a hint.
    for (QLabel* l : {lblMultimediaInfo, lblArchiveInfo}) {
        // Compares the width the layout gave with the width the text needs. A label 40 wide that
        // needs 55 gets its text as a hint; one that fits, or is not visible, has its hint
        // removed.
        const bool cut = l->isVisible() && l->width() < l->sizeHint().width();
        l->setToolTip(cut ? l->text() : QString());
    }
}

void TfrPreview::OnProgressChanged(double Progress) {
    try {
        // Values above 1 are held at 1, so the bar cannot pass its end. With the range up to 100,
        // 0.256 gives position 25 and the hint 25%; a following 0.259 gives 25 again and changes
        // nothing.
        if (Progress > 1) Progress = 1;
        const int pos = int(pgMain->maximum() * Progress);
        if (pos != pgMain->value()) {
            pgMain->setValue(pos);
            pgMain->setToolTip(Q(Fmt("%d%%", int(Progress * 100))));
        }
        // Zero hides the bar, so the host can remove it by reporting no progress, without a status
        // change.
        pgMain->setVisible(Progress > 0);
    } catch (...) {
        // Progress display only: the preview goes on and shows its own result.
    }
}

// ---------------------------------------------------------------------------

void TfrPreview::PreviewFile(int FileIndex, bool IsRecoveryListPreview) { frPreview_main->PreviewFile(FileIndex, IsRecoveryListPreview); }

// Withdraws the first-cluster and full-screen commands before the host clears, so they are not
// offered for a file that is on its way out.
void TfrPreview::ClearPreview() {
    actChangeFirstCluster->setVisible(false);
    tbChangeFirstCluster->hide();
    sbtnFullScreen->hide();
    frPreview_main->ClearPreview();
}

bool TfrPreview::GetThumbnail(int FileNumber, bool& AbortedByPreview) {
    const TPreviewLink& link = PreviewLink();
    // Refuses a bad index first, since the next two checks use it to look up the file. Folders and
    // files whose thumbnail has already arrived are not asked for again.
    if (link.IsFileWrongNumber(FileNumber) || link.GetFileIsFolder(FileNumber) || link.GetFileThumbnailReceived(FileNumber))
        return false;
    // The host needs a variable for this flag, but its value is dropped here; the caller learns
    // only of AbortedByPreview.
    bool aborting = false;
    return frPreview_main->GetThumbnail(FileNumber, aborting, AbortedByPreview, 256, 70, 90);
}

void TfrPreview::AbortThumbnail() { frPreview_main->AbortThumbnail(); }
void TfrPreview::AskUnansweredThumbnailsAgain() { frPreview_main->AskUnansweredThumbnailsAgain(); }
TDetails TfrPreview::GetDetails(int FileIndex) { return frPreview_main->GetDetails(FileIndex); }
void TfrPreview::SetFocusToShowed() { frPreview_main->SetFocusToShowed(); }
void TfrPreview::BeforeFullScreen() { frPreview_main->BeforeFullScreen(); }
QImage TfrPreview::GetImage() const { return frPreview_main->GetImage(); }
bool TfrPreview::IsFilePreviewedImage(const std::string& aFileName) const { return frPreview_main->IsFilePreviewedImage(aFileName); }
bool TfrPreview::IsPreviewedImage() const { return frPreview_main->PreviewType() == ptImage; }
bool TfrPreview::IsRecoveryListPreview() const { return frPreview_main->PreviewedFile.IsRecoveryListPreview; }

void TfrPreview::AppMessage(QEvent* Msg, bool& Handled) {
    try {
        if (!Msg) return;
        // Escape closes a full-screen pane and takes the same steps as sbtnClose. Without an
        // OnClose the key goes on to the host like any other.
        if (Msg->type() == QEvent::KeyPress && IsFullScreen && OnClose && static_cast<QKeyEvent*>(Msg)->key() == Qt::Key_Escape) {
            ClearPreview();
            QPointer<TfrPreview> self(this);
            PumpMessages();
            if (self && OnClose) OnClose();
            // Handled belongs to the caller, so it can be set even if the pane was destroyed
            // meanwhile. The return is needed for the same reason: the code below uses members.
            Handled = true;
            return;
        }
        if (Msg->type() == QEvent::MouseButtonPress) {
            const QPoint g = static_cast<QMouseEvent*>(Msg)->globalPosition().toPoint();
            // A press outside an open edit closes it, even when the widget clicked does not take
            // the focus and no FocusOut would come. Both sides are compared in screen coordinates
            // because the press may belong to any widget. The typed value is dropped.
            for (QLineEdit* e : {edPDFPages, edPDFZoom})
                if (e->isVisible() && !QRect(e->mapToGlobal(QPoint(0, 0)), e->size()).contains(g)) LeaveEdit(e);
        }
        frPreview_main->AppMessage(Msg, Handled);
    } catch (...) {
        // Keys only: an unhandled key goes on to its default handling.
    }
}

// ---------------------------------------------------------------------------
// Page and zoom edits

void TfrPreview::OpenEdit(QLabel* Label, QLineEdit* Edit, int Value) {
    // The edit takes over the label's width but not less than 30: a label 22 wide gives 30, one 48
    // wide gives 48. A short text such as "1 / 5" thus still leaves room to type.
    Edit->setFixedWidth(std::max(30, Label->width()));
    Edit->setText(QString::number(Value));
    Edit->selectAll();
    Label->hide();
    Edit->show();
    Edit->setFocus();
    // Tells the owner that keys now belong to the edit. The matching call with false is made in
    // LeaveEdit, so closing an edit by another path would leave the owner without its shortcuts.
    if (OnTakeMainShortcuts) OnTakeMainShortcuts(true);
}

void TfrPreview::LeaveEdit(QLineEdit* Edit) {
    // Enter, Escape, an outside press and a loss of focus can follow one another for the same
    // edit. The check lets the first one close it and makes the rest do nothing, so the shortcuts
    // are given back once.
    if (!Edit->isVisible()) return;
    Edit->hide();
    (Edit == edPDFPages ? lblPDFPages : lblPDFZoom)->show();
    if (OnTakeMainShortcuts) OnTakeMainShortcuts(false);
}

bool TfrPreview::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonPress) {
        // The edit opens with the number the previewer reports, not with the label's text, which
        // holds more than a number, as in "3 / 12". The press is not consumed and still reaches
        // the label.
        if (Watched == lblPDFPages) OpenEdit(lblPDFPages, edPDFPages, frPreview_main->PassQuery(ptPDF, pqCurrentPage));
        else if (Watched == lblPDFZoom) OpenEdit(lblPDFZoom, edPDFZoom, frPreview_main->PassQuery(ptPDF, pqCurrentZoom));
    } else if (Event->type() == QEvent::KeyPress && (Watched == edPDFPages || Watched == edPDFZoom)) {
        auto* e = static_cast<QLineEdit*>(Watched);
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            bool ok = false;
            const int v = e->text().toInt(&ok);
            // An empty or unreadable text leaves ok false, so no command is sent and the edit
            // simply closes. The command goes out before LeaveEdit.
            if (ok) frPreview_main->PassCommand(ptPDF, e == edPDFPages ? pcPDFGoPage : pcPDFSetZoom, v);
            LeaveEdit(e);
            // Returning true keeps Enter, and Escape below, from reaching the line edit.
            return true;
        }
        if (key == Qt::Key_Escape) {
            LeaveEdit(e);
            return true;
        }
    } else if (Event->type() == QEvent::FocusOut && (Watched == edPDFPages || Watched == edPDFZoom)) {
        LeaveEdit(static_cast<QLineEdit*>(Watched));
    }
    return QWidget::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------

void TfrPreview::ChangeLanguage() {
    lblHeader->setText(Q(FormText(Preview, 0, "Preview")));
    // The text depends on IsFullScreen, as does what the button does, which is why
    // SetFrameToFullScreen calls this method again.
    sbtnClose->setToolTip(Q(IsFullScreen ? FormText(Preview, 1, "Close") : FormText(Preview, 2, "Hide Preview")));
    actChangeFirstCluster->setText(Q(FormText(Preview, 3, "Change First Cluster")));
    sbtnFullScreen->setToolTip(Q(FormText(Menu, 82, "Preview in full screen")));
    // Pairs each action with its text number and an English text. The numbers are not consecutive:
    // 4, for example, belongs to Pause, which OnMultimediaPaused sets.
    const std::pair<QAction*, std::pair<size_t, const char*>> texts[] = {
        {actRotate90Left, {0, "Rotate Left"}},   {actRotate180, {1, "Rotate 180 Degrees"}}, {actRotate90Right, {2, "Rotate Right"}},
        {actMultimediaPlay, {3, "Play"}},        {actMultimediaStop, {5, "Stop"}},          {actMultimediaRew, {6, "Rewind"}},
        {actMultimediaFwd, {7, "Forward"}},      {actPDFFirstPage, {10, "First Page"}},     {actPDFLastPage, {11, "Last Page"}},
        {actPDFPrevPage, {12, "Previous Page"}}, {actPDFNextPage, {13, "Next Page"}},       {actPDFZoomIn, {14, "Zoom In"}},
        {actPDFZoomOut, {15, "Zoom Out"}},       {actPDFZoomWidth, {16, "Fit Width"}},      {actPDFZoomPage, {17, "Fit Page"}},
        {actMailSaveAttach, {51, "Save Attachment..."}}, {actMailSaveAllAttach, {52, "Save All Attachments..."}}};
    for (const auto& [a, t] : texts) {
        a->setText(PM(t.first, t.second));
        a->setToolTip(a->text());
    }
    actChangeFirstCluster->setToolTip(actChangeFirstCluster->text());
    lblPDFPages->setToolTip(PM(18, "Page"));
    lblPDFZoom->setToolTip(PM(19, "Zoom"));
    actArchiveLargeIcons->setText(Q(FormText(Menu, 32, "Large Icons")));
    actArchiveIcons->setText(Q(FormText(Menu, 33, "Icons")));
    actArchiveList->setText(Q(FormText(Menu, 34, "List")));
    actArchiveDetails->setText(Q(FormText(Menu, 35, "Details")));
    // Runs the handler with the remembered state to translate the volume text. The same call gives
    // the action its first text and icon, since the constructor calls ChangeLanguage after
    // BindHost.
    if (frPreview_main->OnMultimediaVolumeChanged) frPreview_main->OnMultimediaVolumeChanged(MultimediaMute, MultimediaVolume);
    actMultimediaVolume->setVisible(!IsRightToLeft);
}

void TfrPreview::ChangeInterfaceStyle() {
    const QColor panel = palette().color(QPalette::Window);
    // A plain QWidget does not paint its own background by default, so without this the colour set
    // in the palette below would not show.
    pnMenu->setAutoFillBackground(true);
    QPalette p = pnMenu->palette();
    p.setColor(QPalette::Window, panel);
    pnMenu->setPalette(p);
    frPreview_main->ChangeInterfaceStyle(panel);
}

void TfrPreview::SetFrameToFullScreen() {
    // The flag has to be set before ChangeLanguage, which reads it to choose Close rather than
    // Hide Preview. The host keeps a flag of its own, and the two must agree. OnTypeChanged also
    // reads it, so the full-screen button stays hidden for later previews.
    IsFullScreen = true;
    frPreview_main->IsFullScreen = true;
    sbtnFullScreen->hide();
    lblHeader->setEnabled(false);
    ChangeLanguage();
}
