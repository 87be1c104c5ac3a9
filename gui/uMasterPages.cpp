/*
 * Builds three wizard pages and fits their texts and choices to a drive. Each constructor only
 * creates and lays out the widgets; PrepareInfo then gives them their texts and sets the choice
 * the page starts with. No page keeps its choice in a field of its own: the radio buttons hold it,
 * and DeepAnalyse and ReAnalyse read it back from them. What the analysis-type page reports
 * through AnalyseInformation has the type that the re-analyse page takes in PrepareInfo.
 */
#include "gui/uMasterPages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"
#include "gui/uQtText.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uFailures.h"

namespace {

// Top alignment keeps the text at the upper edge when the layout gives the label more height than
// it needs. The parent owns the label.
QLabel* WrappedLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    return l;
}

// A panel of two radio buttons, one under the other, always laid out left to right.
QWidget* RadioPanel(QWidget* parent, QRadioButton*& first, const char* firstName, QRadioButton*& second,
                    const char* secondName) {
    // Radio buttons with the same parent exclude each other, so each panel is a group of its own.
    // The pointers come in by reference because the page's own members are set here.
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("pnButtons"));
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(16, 4, 0, 4);
    v->setSpacing(12);
    first = new QRadioButton(panel);
    first->setObjectName(QString::fromLatin1(firstName));
    second = new QRadioButton(panel);
    second->setObjectName(QString::fromLatin1(secondName));
    first->setLayoutDirection(Qt::LeftToRight);
    second->setLayoutDirection(Qt::LeftToRight);
    // One button is checked from the start and a click cannot clear it, so the state of a single
    // button is enough to tell the choice.
    first->setChecked(true);
    v->addWidget(first);
    v->addWidget(second);
    return panel;
}

}  // namespace

// ---------------------------------------------------------------------------
// Welcome

TfrmMasterWelcome::TfrmMasterWelcome(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMasterWelcome"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 16, 0, 8);
    lblInfo = WrappedLabel(this, "lblInfo");
    cbShowOnStartup = new QCheckBox(this);
    cbShowOnStartup->setObjectName(QStringLiteral("cbShowOnStartup"));
    v->addWidget(lblInfo);
    v->addStretch(1);
    v->addWidget(cbShowOnStartup);
    // clicked comes from the user, not from setChecked, so PrepareInfo can show the setting
    // without writing it back.
    connect(cbShowOnStartup, &QCheckBox::clicked, this,
            [this] { Settings.Master.ShowOnStartup = cbShowOnStartup->isChecked(); });
}

void TfrmMasterWelcome::PrepareInfo() {
    try {
        lblInfo->setText(Q(Txt(MasterWelcome, PartRecMode ? 3 : 2) + "\n\n" + Txt(MasterWelcome, 4)));
        cbShowOnStartup->setText(Q(Txt(MasterWelcome, 5)));
        cbShowOnStartup->setChecked(Settings.Master.ShowOnStartup);
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

// ---------------------------------------------------------------------------
// Analysis type

TfrmMasterAnalyseType::TfrmMasterAnalyseType(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMasterAnalyseType"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 8, 0, 8);
    v->setSpacing(12);
    lblAttention = WrappedLabel(this, "lblAttention");
    pnButtons = RadioPanel(this, rbNormal, "rbNormal", rbDeep, "rbDeep");
    lblInfo = WrappedLabel(this, "lblInfo");
    v->addWidget(lblAttention);
    v->addWidget(pnButtons);
    v->addWidget(lblInfo);
    v->addStretch(1);
    connect(rbNormal, &QRadioButton::clicked, this, [this] { UpdateInfo(); });
    connect(rbDeep, &QRadioButton::clicked, this, [this] { UpdateInfo(); });
}

// Must run before AnalyseInformation is asked, which works on the drive number kept here. A
// physical drive allows the deep analysis only; for any other drive each call goes back to the
// normal one, even if the user had chosen deep before.
void TfrmMasterAnalyseType::PrepareInfo(int DriveNumber) {
    try {
        rbDeep->setText(Q(Txt(MasterAnalyseType, 6)));
        FDriveNumber = DriveNumber;
        if (Drives.IsPhysical(DriveNumber)) {
            rbNormal->setEnabled(false);
            rbNormal->setText(Q(Txt(MasterAnalyseType, 5)));
            // Also unchecks rbNormal, which the user could no longer do by clicking it, as it is
            // disabled.
            rbDeep->setChecked(true);
            // A disk image is named as such, not as a disk of the computer.
            lblAttention->setText(Q(Txt(MasterAnalyseType, Drives.IsMounted(DriveNumber) ? 20 : 3) + " " +
                                    Txt(MasterAnalyseType, 4)));
        } else {
            rbNormal->setEnabled(true);
            rbNormal->setChecked(true);
            // Text 7 is a format around text 5, the plain caption that the other branch uses.
            rbNormal->setText(Q(Fmt(Txt(MasterAnalyseType, 7), Txt(MasterAnalyseType, 5))));
            // The number is checked before it is used as an index: cast to size_t, -1 would become
            // a huge one.
            const std::string caption =
                Drives.IsWrongNumber(DriveNumber) ? std::string() : Drives.List[size_t(DriveNumber)].Caption;
            lblAttention->setText(Q(Fmt(Txt(MasterAnalyseType, 2), caption)));
        }
        // Comes after the choice is set, since UpdateInfo reads it and setChecked does not emit
        // clicked.
        UpdateInfo();
    } catch (...) {
        // Texts and choices of the page only: the analysis type can still be chosen.
    }
}

void TfrmMasterAnalyseType::UpdateInfo() {
    lblInfo->setText(Q(Txt(MasterAnalyseType, rbDeep->isChecked() ? 9 : 8)));
}

bool TfrmMasterAnalyseType::DeepAnalyse() const { return rbDeep->isChecked(); }

// The answer follows the button checked at the moment: for the same drive it may change when the
// user switches between normal and deep.
TAnalyseInformation TfrmMasterAnalyseType::AnalyseInformation() const {
    try {
        if (Drives.IsWrongNumber(FDriveNumber)) return aiNone;
        const TDriveInfo& d = Drives.List[size_t(FDriveNumber)];
        return DeepAnalyse() ? d.DeepAnalysed : d.Analysed;
    } catch (...) {
        // Noted because the aiNone returned here looks the same to the caller as a drive that
        // holds nothing.
        NoteCaughtException("analysis state of drive " + std::to_string(FDriveNumber));
        return aiNone;
    }
}

// ---------------------------------------------------------------------------
// Re-analyse

TfrmMasterReAnalyse::TfrmMasterReAnalyse(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMasterReAnalyse"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 8, 0, 8);
    v->setSpacing(12);
    lblMessage = WrappedLabel(this, "lblMessage");
    pnButtons = RadioPanel(this, rbReAnalyse, "rbReAnalyse", rbNotAnalyse, "rbNotAnalyse");
    lblInfo = WrappedLabel(this, "lblInfo");
    pnAttention = new QWidget(this);
    pnAttention->setObjectName(QStringLiteral("pnAttention"));
    auto* h = new QHBoxLayout(pnAttention);
    h->setContentsMargins(0, 0, 0, 0);
    imgAttention = new QLabel(pnAttention);
    imgAttention->setObjectName(QStringLiteral("imgAttention"));
    imgAttention->setFixedSize(32, 32);
    imgAttention->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    lblAttention = WrappedLabel(pnAttention, "lblAttention");
    QFont bold = lblAttention->font();
    bold.setBold(true);
    lblAttention->setFont(bold);
    h->addWidget(imgAttention, 0, Qt::AlignTop);
    h->addWidget(lblAttention, 1);
    // Hidden until UpdateInfo finds a reason to show it; a hidden widget takes no room in the
    // layout.
    pnAttention->setVisible(false);
    v->addWidget(lblMessage);
    v->addWidget(pnButtons);
    v->addWidget(lblInfo);
    v->addStretch(1);
    v->addWidget(pnAttention);
    connect(rbReAnalyse, &QRadioButton::clicked, this, [this] { UpdateInfo(); });
    connect(rbNotAnalyse, &QRadioButton::clicked, this, [this] { UpdateInfo(); });
}

// Preselects a choice only when the drive, its analysis state or Stopped differs from the last
// call. Coming back with drive 3, aiFull and not stopped a second time keeps what the user picked;
// the same drive with Stopped true selects analysing again.
void TfrmMasterReAnalyse::PrepareInfo(int DriveNumber, TAnalyseInformation AnalyseInformation, bool Stopped) {
    try {
        const std::string caption =
            Drives.IsWrongNumber(DriveNumber) ? std::string() : Drives.List[size_t(DriveNumber)].Caption;
        // What a stopped analysis found is not all the drive holds: analysing it again is
        // what the page recommends.
        lblMessage->setText(Q(Fmt(Txt(MasterReAnalyse, Stopped ? 9 : 2), caption)));
        lblAttention->setText(Q(Txt(MasterReAnalyse, 8)));
        // The choice follows what is held of the drive whenever that changed.
        const bool changed =
            DriveNumber != FLastDriveNumber || AnalyseInformation != FAnalyseInformation || Stopped != FStopped;
        // Stored only after the comparison above, which needs the old values, and before
        // UpdateInfo, which reads the new ones.
        FAnalyseInformation = AnalyseInformation;
        FStopped = Stopped;
        // Held results are preselected only when they are full and the analysis was not stopped.
        // Format text 5 goes around the caption of the button this state favours, and stays there
        // when the user picks the other.
        if (AnalyseInformation == aiFull && !Stopped) {
            rbReAnalyse->setText(Q(Txt(MasterReAnalyse, 3)));
            rbNotAnalyse->setText(Q(Fmt(Txt(MasterReAnalyse, 5), Txt(MasterReAnalyse, 4))));
            if (changed) rbNotAnalyse->setChecked(true);
        } else {
            rbReAnalyse->setText(Q(Fmt(Txt(MasterReAnalyse, 5), Txt(MasterReAnalyse, 3))));
            rbNotAnalyse->setText(Q(Txt(MasterReAnalyse, 4)));
            if (changed) rbReAnalyse->setChecked(true);
        }
        // Set last: if a text above throws for a new drive, the next call for that drive still
        // counts as changed and preselects again.
        FLastDriveNumber = DriveNumber;
        UpdateInfo();
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

// The warning shows only when the user would keep results that are not full or come from a stopped
// analysis. With rbNotAnalyse checked, aiFull and Stopped show it, while aiFull without Stopped
// does not.
void TfrmMasterReAnalyse::UpdateInfo() {
    lblInfo->setText(Q(Txt(MasterReAnalyse, rbReAnalyse->isChecked() ? 6 : 7)));
    pnAttention->setVisible(!rbReAnalyse->isChecked() && (FAnalyseInformation != aiFull || FStopped));
}

bool TfrmMasterReAnalyse::ReAnalyse() const { return rbReAnalyse->isChecked(); }
