/*
 * Builds three pages of the partition-recovery wizard: the choice of analysis, the running
 * analysis and the closing summary. The constructors create the widgets, and PrepareInfo fills in
 * texts and state, so it has to run before a page is shown. The first page hands its choices on as
 * a TPartRecAnalyseInfo. The second receives the progress through OnAnalyseProgress and refreshes
 * counters and times from two timers until CloseInfo stops them. Both the second and the third
 * read their counts from the global Drives, Folders and Files.
 */
#include "wizard/uPartRecMasterPages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "gui/uSearchImage.h"
#include "gui/uSystemIcons.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "gui/uTableText.h"

namespace {
QString F(const TTextTable& table, size_t i, const char* fallback, const std::string& arg) {
    return QString::fromStdString(Fmt(T(table, i, fallback).toStdString(), arg));
}
// The grey of comments under the options.
void CommentColour(QLabel* l) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0x6d, 0x6d, 0x6d));
    l->setPalette(p);
    l->setWordWrap(true);
}
// A counter row: the stock icon and its label.
QLabel* Counter(QWidget* parent, QVBoxLayout* into, int Icon) {
    auto* row = new QHBoxLayout();
    auto* img = new QLabel(parent);
    img->setPixmap(IconOfIndex(Icon).pixmap(16, 16));
    auto* l = new QLabel(parent);
    row->addWidget(img);
    row->addWidget(l, 1);
    into->addLayout(row);
    return l;
}
void SetCounters(QLabel* Drives, QLabel* Folders, QLabel* FilesL, size_t First) {
    Drives->setText(F(MasterProgress, First, "Drives found: %s", FormatNumber(PartRecDrivesFound())));
    Folders->setText(F(MasterProgress, First + 1, "Folders found: %s", FormatNumber(PartRecFoldersFound())));
    FilesL->setText(F(MasterProgress, First + 2, "Files found: %s", FormatNumber(PartRecFilesFound())));
}
}  // namespace

int PartRecDrivesFound() { return Drives.PartRecGetSubDrivesCount(); }
int PartRecFoldersFound() { return Folders.FoundCount; }
// Files.FoundCount includes the folders, so 120 entries with 20 folders give 120 - 20 = 100 files.
// The lower bound keeps the label from showing a negative number should the folder count be ahead.
int PartRecFilesFound() { return std::max(0, Files.FoundCount - Folders.FoundCount); }

// Negative input counts as 0. 90061 seconds leave 3661 after the whole day is taken off, which
// gives "1:01:01".
std::string PartRecTimeText(int64_t Seconds) {
    if (Seconds < 0) Seconds = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", int(Seconds % 86400 / 3600), int(Seconds % 3600 / 60),
                  int(Seconds % 60));
    return buf;
}

int64_t PartRecRemainingSeconds(int64_t Elapsed, double Position) {
    // Written as a negated comparison so that not-a-number is caught together with 0 and negative
    // positions, and the division below never sees a zero.
    if (!(Position > 0)) return 0;
    // With 30 seconds gone at position 0.25 the whole run is put at 30 / 0.25 = 120 seconds, which
    // leaves 90.
    const double r = double(Elapsed) / Position - double(Elapsed);
    // A tiny position can make the estimate huge or infinite. The bound lies below the largest
    // int64_t, so the conversion is defined; anything outside the range gives 0.
    return r > 0 && r < 9.0e18 ? int64_t(std::trunc(r)) : 0;
}

// ---------------------------------------------------------------------------
// Analysis type

TfrmPartRecMasterAnalyseType::TfrmPartRecMasterAnalyseType(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmPartRecMasterAnalyseType"));
    auto* v = new QVBoxLayout(this);
    lblDisk = new QLabel(this);
    lblDisk->setWordWrap(true);
    v->addWidget(lblDisk);
    rbFast = new QRadioButton(this);
    rbFast->setObjectName(QStringLiteral("rbFast"));
    // Set before the toggled signals are connected at the end of the constructor: UpdateOptions
    // writes to the boxes and to lblInfo, which do not exist yet at this point.
    rbFast->setChecked(true);
    rbFull = new QRadioButton(this);
    rbFull->setObjectName(QStringLiteral("rbFull"));
    v->addWidget(rbFast);
    v->addWidget(rbFull);
    auto* boxes = new QVBoxLayout();
    boxes->setContentsMargins(24, 0, 0, 0);
    cbNTFS = new QCheckBox(this);
    cbNTFS->setObjectName(QStringLiteral("cbNTFS"));
    cbFAT = new QCheckBox(this);
    cbFAT->setObjectName(QStringLiteral("cbFAT"));
    cbDeep = new QCheckBox(this);
    cbDeep->setObjectName(QStringLiteral("cbDeep"));
    for (QCheckBox* b : {cbNTFS, cbFAT, cbDeep}) {
        b->setChecked(true);
        boxes->addWidget(b);
        // clicked, unlike toggled, is not sent by setChecked. The enabled state and the info text
        // depend only on the radio buttons, so reporting CanGoOn is enough for a box.
        connect(b, &QCheckBox::clicked, this, [this] {
            if (OnOptionsChanged) OnOptionsChanged(CanGoOn());
        });
    }
    v->addLayout(boxes);
    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    CommentColour(lblInfo);
    lblAttention = new QLabel(this);
    lblAttention->setObjectName(QStringLiteral("lblAttention"));
    CommentColour(lblAttention);
    v->addWidget(lblInfo);
    v->addWidget(lblAttention);
    v->addStretch(1);
    connect(rbFast, &QRadioButton::toggled, this, [this] { UpdateOptions(); });
    connect(rbFull, &QRadioButton::toggled, this, [this] { UpdateOptions(); });
}

void TfrmPartRecMasterAnalyseType::PrepareInfo(int DriveNumber) {
    const std::string caption = Drives.IsWrongNumber(DriveNumber) ? std::string() : Drives.List[size_t(DriveNumber)].Caption;
    lblDisk->setText(F(MasterAnalyseType, 2, "The files will be searched for on %s.", caption));
    rbFull->setText(T(MasterAnalyseType, 10, "Full analysis"));
    rbFast->setText(T(MasterAnalyseType, 11, "Fast analysis"));
    cbNTFS->setText(T(MasterAnalyseType, 12, "Search for NTFS file systems"));
    cbFAT->setText(T(MasterAnalyseType, 13, "Search for FAT file systems"));
    cbDeep->setText(T(MasterAnalyseType, 14, "Search for files by their contents"));
    for (QCheckBox* b : {cbNTFS, cbFAT, cbDeep}) FitCheckBoxWidth(b);
    const bool physical = Drives.IsPhysical(DriveNumber);
    lblAttention->setText(Drives.IsMounted(DriveNumber)
                              ? T(MasterAnalyseType, 21, "Searching a whole disk image may take several hours.")
                              : T(MasterAnalyseType, 19, "Searching a whole physical disk may take several hours."));
    // A physical disk allows only the full analysis. Checking rbFull matters because CanGoOn and
    // GetPartRecAnalyseInfo look at the checked state, not at whether a button is enabled. Coming
    // back with another kind of drive enables the fast choice again but does not select it.
    if (physical) rbFull->setChecked(true);
    rbFast->setEnabled(!physical);
    lblAttention->setVisible(physical);
    // Needed even though the radio buttons call it: when the choice did not change, no toggled
    // signal comes, and the info text and the Next state would stay as they were.
    UpdateOptions();
}

void TfrmPartRecMasterAnalyseType::UpdateOptions() {
    const bool full = rbFull->isChecked();
    // The boxes are only disabled for the fast analysis and keep their ticks, so switching back to
    // the full one restores the earlier choice.
    for (QCheckBox* b : {cbNTFS, cbFAT, cbDeep}) b->setEnabled(full);
    lblInfo->setText(full ? T(MasterAnalyseType, 17, "The full analysis searches the whole drive for lost file systems "
                                                    "and files. It takes long.")
                          : T(MasterAnalyseType, 18, "The fast analysis looks only where file systems usually begin."));
    if (OnOptionsChanged) OnOptionsChanged(CanGoOn());
}

bool TfrmPartRecMasterAnalyseType::CanGoOn() const {
    return rbFast->isChecked() || cbNTFS->isChecked() || cbFAT->isChecked() || cbDeep->isChecked();
}

// The boxes are copied for the fast analysis too, so AnalyseTypes says nothing about the mode;
// FullAnalyse alone does.
TPartRecAnalyseInfo TfrmPartRecMasterAnalyseType::GetPartRecAnalyseInfo() const {
    TPartRecAnalyseInfo i;
    i.FullAnalyse = rbFull->isChecked();
    i.AnalyseTypes[atFAT] = cbFAT->isChecked();
    i.AnalyseTypes[atNTFS] = cbNTFS->isChecked();
    i.AnalyseTypes[atDeep] = cbDeep->isChecked();
    return i;
}

// ---------------------------------------------------------------------------
// Progress

TfrmPartRecMasterProgress::TfrmPartRecMasterProgress(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmPartRecMasterProgress"));
    auto* v = new QVBoxLayout(this);
    auto* head = new QHBoxLayout();
    frmSearchImage = new TfrmSearchImage(this);
    head->addWidget(frmSearchImage);
    auto* names = new QVBoxLayout();
    lblDrive = new QLabel(this);
    lblDrive->setObjectName(QStringLiteral("lblDrive"));
    lblSize = new QLabel(this);
    lblSize->setObjectName(QStringLiteral("lblSize"));
    names->addWidget(lblDrive);
    names->addWidget(lblSize);
    head->addLayout(names, 1);
    v->addLayout(head);
    auto* bar = new QHBoxLayout();
    pbMain = new QProgressBar(this);
    pbMain->setObjectName(QStringLiteral("pbMain"));
    pbMain->setRange(0, 100);
    pbMain->setTextVisible(false);
    lblProgress = new QLabel(QStringLiteral("0%"), this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setMinimumWidth(40);
    lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(pbMain, 1);
    bar->addWidget(lblProgress);
    v->addLayout(bar);
    lblDrivesFound = Counter(this, v, IconHardDisk);
    lblFoldersFound = Counter(this, v, IconFolder);
    lblFilesFound = Counter(this, v, IconFile);
    lblTimeElapsed = new QLabel(this);
    lblTimeElapsed->setObjectName(QStringLiteral("lblTimeElapsed"));
    lblTimeRemaining = new QLabel(this);
    lblTimeRemaining->setObjectName(QStringLiteral("lblTimeRemaining"));
    v->addWidget(lblTimeElapsed);
    v->addWidget(lblTimeRemaining);
    v->addStretch(1);
    tmrShort = new QTimer(this);
    tmrShort->setInterval(300);
    tmrLong = new QTimer(this);
    tmrLong->setInterval(1000);
    connect(tmrShort, &QTimer::timeout, this, [this] { UpdateCounters(); });
    connect(tmrLong, &QTimer::timeout, this, [this] { UpdateTimes(); });
}

void TfrmPartRecMasterProgress::PrepareInfo(int DriveNumber) {
    FAnalysePosition = 0;
    UpdateCounters();
    lblTimeElapsed->setText(F(MasterProgress, 6, "Time elapsed: %s", PartRecTimeText(0)));
    lblTimeRemaining->setText(T(MasterProgress, 8, "Time remaining: estimating..."));
    // OnAnalyseProgress is not a member and can outlive this page, so the handler holds a guarded
    // pointer and does nothing once the page has been destroyed.
    QPointer<TfrmPartRecMasterProgress> self(this);
    OnAnalyseProgress = [self](double f) {
        if (self) self->SetAnalyseProgress(f);
    };
    const bool valid = !Drives.IsWrongNumber(DriveNumber);
    frmSearchImage->StartSearch(valid ? Drives.List[size_t(DriveNumber)].DriveIcon : -1, -1);
    lblDrive->setText(valid ? QString::fromStdString(Drives.List[size_t(DriveNumber)].Caption) : QString());
    lblSize->setText(F(MasterProgress, 2, "Size: %s", FormatFileSize(valid ? Drives.KnownSize(DriveNumber) : 0)));
    pbMain->setValue(0);
    lblProgress->setText(QStringLiteral("0%"));
    FStartTime = Now();
    tmrShort->start();
    tmrLong->start();
}

void TfrmPartRecMasterProgress::SetAnalyseProgress(double Fraction) {
    if (!(Fraction > 0)) Fraction = 0;  // not a number counts as 0
    if (Fraction > 1) Fraction = 1;
    // Stored before the early return below: the bar moves in whole percent, but the time estimate
    // uses the exact fraction. At 0.456 the bar shows 45 while 0.456 is kept.
    FAnalysePosition = Fraction;
    const int pos = int(pbMain->maximum() * Fraction);
    if (pbMain->value() == pos) return;
    pbMain->setValue(pos);
    lblProgress->setText(QStringLiteral("%1%").arg(int(Fraction * 100)));
}

// Only the times are held: tmrShort goes on refreshing the counters. TimeContinue relies on the
// moment stored here, so the two calls belong in pairs.
void TfrmPartRecMasterProgress::TimePause() {
    FPausedTime = Now();
    tmrLong->stop();
    frmSearchImage->StopSearch();
}

// Started at 10:00:00, paused at 10:01:00 and continued at 10:03:00, the start becomes 10:02:00
// and the elapsed time goes on from one minute.
void TfrmPartRecMasterProgress::TimeContinue() {
    frmSearchImage->StartSearch(-1, -1);
    // The pause does not count: the start moves forward by it.
    FStartTime = FStartTime.addMSecs(FPausedTime.msecsTo(Now()));
    tmrLong->start();
}

// Fills the bar whatever fraction was reported last. The counters are read once more because
// entries found since the last 300 ms tick would otherwise be missing; the times keep their last
// text.
void TfrmPartRecMasterProgress::CloseInfo() {
    frmSearchImage->StopSearch();
    SetAnalyseProgress(1);
    tmrShort->stop();
    tmrLong->stop();
    UpdateCounters();
}

void TfrmPartRecMasterProgress::UpdateCounters() { SetCounters(lblDrivesFound, lblFoldersFound, lblFilesFound, 3); }

void TfrmPartRecMasterProgress::UpdateTimes() {
    const int64_t e = std::max<int64_t>(0, FStartTime.secsTo(Now()));
    lblTimeElapsed->setText(F(MasterProgress, 6, "Time elapsed: %s", PartRecTimeText(e)));
    // Below half a percent the estimate would be too rough, so the "estimating" text stays. At
    // 0.005 after 10 seconds the label gets 10 / 0.005 - 10 = 1990 seconds, "0:33:10".
    if (FAnalysePosition >= 0.005)
        lblTimeRemaining->setText(
            F(MasterProgress, 7, "Time remaining: %s", PartRecTimeText(PartRecRemainingSeconds(e, FAnalysePosition))));
}

// ---------------------------------------------------------------------------
// Finish

TfrmPartRecMasterFinish::TfrmPartRecMasterFinish(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmPartRecMasterFinish"));
    auto* v = new QVBoxLayout(this);
    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    QFont bold = lblInfo->font();
    bold.setBold(true);
    lblInfo->setFont(bold);
    lblInfo->setAlignment(Qt::AlignCenter);
    lblInfo->setWordWrap(true);
    v->addWidget(lblInfo);
    lblDrivesFound = Counter(this, v, IconHardDisk);
    lblFoldersFound = Counter(this, v, IconFolder);
    lblFilesFound = Counter(this, v, IconFile);
    v->addStretch(1);
    cbAutoClose = new QCheckBox(this);
    cbAutoClose->setObjectName(QStringLiteral("cbAutoClose"));
    v->addWidget(cbAutoClose);
    // Written straight to the settings on a click; setChecked in PrepareInfo does not send clicked
    // and so writes nothing back.
    connect(cbAutoClose, &QCheckBox::clicked, this, [this](bool on) { Settings.Master.AutoClose = on; });
}

void TfrmPartRecMasterFinish::PrepareInfo() {
    lblInfo->setText(T(MasterAnalyseFinish, 3, "The analysis has finished."));
    lblDrivesFound->setText(F(MasterAnalyseFinish, 4, "Drives found: %s", FormatNumber(PartRecDrivesFound())));
    lblFoldersFound->setText(F(MasterAnalyseFinish, 5, "Folders found: %s", FormatNumber(PartRecFoldersFound())));
    lblFilesFound->setText(F(MasterAnalyseFinish, 6, "Files found: %s", FormatNumber(PartRecFilesFound())));
    cbAutoClose->setText(T(MasterFinish, 2, "Close the wizard automatically"));
    cbAutoClose->setChecked(Settings.Master.AutoClose);
}
