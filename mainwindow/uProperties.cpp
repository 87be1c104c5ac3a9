/*
 * Shows the properties of one object at a time (the system, a drive, a drive library, a found
 * file, or a file record handed over by value) and lets some of them be edited. Run copies the
 * request, and FormShow chooses the visible tabs and fills them before the window appears, so a
 * refused request opens nothing. Edits stay in the fields and set blnPropertiesChanged; btnOkClick
 * checks them and writes them to the entry in Drives.List or Files.List. One dialog is shared by
 * its callers, so done empties what an opening left behind, ready for the next object.
 */
#include "mainwindow/uProperties.h"
#include "mainwindow/uPrognosisReads.h"
#include "preview/uPreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "gui/uDialogOwner.h"
#include "gui/uHelp.h"
#include "gui/uLaunchers.h"
#include "gui/uQtText.h"
#include "gui/uViewRead.h"
#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSystemInfo.h"
#include "common/uViewWork.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uMain.h"
#include "engine/e_uFailures.h"

namespace {

QString P(size_t i) { return QString::fromStdString(Txt(s_Properties, i)); }

// The order matches kSystems below: the index of a name here is the index of its engine value
// there, and btnOkClick turns the combo's index back into a system that way. Add or move an entry
// in both lists together.
const QStringList kFileSystems = {"FAT12", "FAT16", "FAT32", "NTFS"};
const QStringList kBytesPerSector = {"512", "1024", "2048", "4096"};
// There is no "1" here, so a volume with one sector per cluster gets an extra item, added by
// SelectOrAdd at index 6.
const QStringList kSectorsPerCluster = {"2", "4", "8", "16", "32", "64"};
const TDriveSystem kSystems[4] = {dsFAT12, dsFAT16, dsFAT32, dsNTFS};

// A read-only value box that reads as a label on the page.
QLineEdit* ValueBox(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setFrame(false);
    // The frame is gone and the background takes the window's colour, but it stays a line edit, so
    // the text can still be selected and copied.
    QPalette p = e->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    e->setPalette(p);
    return e;
}

// Digits and blanks only (control keys pass); Changed is called for each accepted key.
class TNumberKeys : public QObject {
public:
    TNumberKeys(QObject* parent, std::function<void()> changed) : QObject(parent), FChanged(std::move(changed)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const QString t = static_cast<QKeyEvent*>(event)->text();
            // Keys without text (arrows) and those with a code below 32 (Backspace is 8, Ctrl+V is
            // 22) go on to the field. Pasted text is therefore not filtered here; it is checked
            // when the number is parsed.
            if (!t.isEmpty() && t[0].unicode() >= 32) {
                // Returning true swallows the key, so a letter never reaches the field and does
                // not count as a change.
                if (!t[0].isDigit() && t[0] != QLatin1Char(' ')) return true;
                if (FChanged) FChanged();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FChanged;
};

// Selects the item of Value in an editable-free combo with designed Items, adding it when
// missing (the item carries Data).
void SelectOrAdd(QComboBox* box, const QStringList& designed, const QString& value, const QVariant& data = {}) {
    while (box->count() > designed.size()) box->removeItem(box->count() - 1);
    // The loop above dropped what earlier calls appended, so the combo holds just the designed
    // items and an index in the list is also the index in the combo. "512" in kBytesPerSector
    // gives 0, while "8192" gives -1 and is appended as item 4.
    const int i = designed.indexOf(value);
    if (i >= 0) {
        box->setCurrentIndex(i);
        return;
    }
    box->addItem(value, data);
    box->setCurrentIndex(box->count() - 1);
}

QTreeWidget* DriveList(QWidget* parent) {
    auto* l = new QTreeWidget(parent);
    l->setRootIsDecorated(false);
    l->setColumnCount(2);
    l->header()->setStretchLastSection(false);
    l->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    return l;
}

// A page that opens with its object's icon and name, its layout a column; answers the
// form for the rows of values under them.
QFormLayout* PageWithHeader(QWidget* page, QLabel*& img, QLineEdit*& name) {
    // The page's top layout must stay a QVBoxLayout: the volume, physical and file pages cast
    // page->layout() to that type to add their list or the closing stretch.
    auto* v = new QVBoxLayout(page);
    auto* h = new QHBoxLayout();
    img = new QLabel(page);
    img->setFixedSize(32, 32);
    name = new QLineEdit(page);
    name->setReadOnly(true);
    h->addWidget(img);
    h->addWidget(name, 1);
    v->addLayout(h);
    auto* f = new QFormLayout();
    f->setLabelAlignment(Qt::AlignLeft);
    v->addLayout(f);
    return f;
}

// A check of a typed number against [Min, Max]; a refused value shows the warning.
bool Within(const QString& Text, int64_t Min, int64_t Max, int64_t& Value) {
    // Both bounds are allowed values. Value is overwritten as soon as the text parses, even when
    // it is then refused, so callers use it only after true. For a sector count with Min 1, "0"
    // parses, fails the range test and brings up the warning.
    if (TfProperties::ParseNumber(Text, Value) && Value >= Min && Value <= Max) return true;
    Prompt(TPromptKind::Warning, TPromptButtons::Ok,
           Fmt(FormText(PropertiesCheck, 0, "The value \"%s\" cannot be used here. Enter a whole number from %s to %s."),
               Text.trimmed().toStdString(), FormatNumber(Min), FormatNumber(Max)));
    return false;
}

}  // namespace

// Builds the widgets once, without any object's data; each opening fills them through Run. The
// texts come last, because ChangeLanguage touches the widgets of all the pages, those of the
// streams page included.
TfProperties::TfProperties(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fProperties"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    v->addWidget(pcMain, 1);
    auto* row = new QHBoxLayout();
    btnHelp = new QPushButton(this);
    btnReset = new QPushButton(this);
    btnOk = new QPushButton(this);
    btnCancel = new QPushButton(this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnReset->setObjectName(QStringLiteral("btnReset"));
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOk->setDefault(true);
    row->addWidget(btnHelp);
    row->addWidget(btnReset);
    row->addStretch(1);
    row->addWidget(btnOk);
    row->addWidget(btnCancel);
    v->addLayout(row);
    connect(btnOk, &QPushButton::clicked, this, &TfProperties::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnReset, &QPushButton::clicked, this, &TfProperties::btnResetClick);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic("using_properties.htm"); });
    // F1 opens the help, as in the other windows.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, btnHelp, &QPushButton::click);
    BuildPages();
    BuildStreamsPage();
    // Connected after the pages are built, because adding the first tab already changes the
    // current index and would call PageChanged in the middle of the construction.
    connect(pcMain, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
    resize(420, 520);
    FitWindowToScreenWhenShown(this);
    ChangeLanguage();
}

void TfProperties::BuildPages() {
    // Tabs are added in index order and later only hidden, so a page constant such as tsFile
    // serves both as the index in Pages and as the tab index in pcMain.
    for (int i = 0; i < PageCount; ++i) {
        Pages[i] = new QWidget(pcMain);
        pcMain->addTab(Pages[i], QString());
    }
    BuildVolumePage();
    BuildPhysicalPage();
    BuildFilePage();
    BuildSystemPage();
    BuildDetailsPage();
    // Must follow the page builders: it connects fields that they create.
    ConnectEditing();
}

// Adds a row with an empty label and remembers the label under the widget passed in.
// ChangeLanguage finds it there to set its text, and FillFile to hide it with its row. For a row
// made of several widgets the key is their container, so look it up with parentWidget() of the
// inner box.
template <class TWidget>
TWidget* TfProperties::AddRow(QFormLayout* Form, TWidget* Field) {
    auto* l = new QLabel(Field->parentWidget());
    Form->addRow(l, Field);
    FLabels[Field] = l;
    return Field;
}

void TfProperties::BuildVolumePage() {
    QWidget* pg = Pages[tsHardDrive];
    QFormLayout* f = PageWithHeader(pg, imgHardDrive, edHardName);
    edHardType = AddRow(f, ValueBox(pg));
    cmbHardFileSystem = new QComboBox(pg);
    cmbHardFileSystem->addItems(kFileSystems);
    AddRow(f, cmbHardFileSystem);
    edHardSize = AddRow(f, ValueBox(pg));
    edHardFree = AddRow(f, ValueBox(pg));
    // The text box and the bar share one row; FillHardDrive shows one of the two, depending on
    // whether the used share can be worked out.
    auto* used = new QWidget(pg);
    auto* uh = new QHBoxLayout(used);
    uh->setContentsMargins(0, 0, 0, 0);
    edHardUsed = ValueBox(used);
    pbHardUsed = new QProgressBar(used);
    pbHardUsed->setTextVisible(false);
    uh->addWidget(edHardUsed);
    uh->addWidget(pbHardUsed);
    AddRow(f, used);
    edHardSerial = AddRow(f, ValueBox(pg));
    // This field and the sector count are plain line edits, not value boxes: they can be edited,
    // and ConnectEditing gives them the number filter.
    edHardFirstSector = AddRow(f, new QLineEdit(pg));
    edHardSectors = AddRow(f, new QLineEdit(pg));
    cmbHardBytesPerSector = new QComboBox(pg);
    cmbHardBytesPerSector->addItems(kBytesPerSector);
    AddRow(f, cmbHardBytesPerSector);
    cmbHardSectorsPerCluster = new QComboBox(pg);
    cmbHardSectorsPerCluster->addItems(kSectorsPerCluster);
    AddRow(f, cmbHardSectorsPerCluster);
    edHardClusterSize = AddRow(f, ValueBox(pg));
    static_cast<QVBoxLayout*>(pg->layout())->addStretch(1);
}

void TfProperties::BuildPhysicalPage() {
    QWidget* pg = Pages[tsPhysicalDrive];
    QFormLayout* f = PageWithHeader(pg, imgPhysicalDrive, edPhysicalName);
    edPhysicalType = AddRow(f, ValueBox(pg));
    edPhysicalSize = AddRow(f, ValueBox(pg));
    edPhysicalSectors = AddRow(f, new QLineEdit(pg));
    cmbPhysicalBytesPerSector = new QComboBox(pg);
    cmbPhysicalBytesPerSector->addItems(kBytesPerSector);
    AddRow(f, cmbPhysicalBytesPerSector);
    edPhysicalSerial = AddRow(f, ValueBox(pg));
    lblPhysicalVolumes = new QLabel(pg);
    lvPhysicalVolumes = DriveList(pg);
    static_cast<QVBoxLayout*>(pg->layout())->addWidget(lblPhysicalVolumes);
    static_cast<QVBoxLayout*>(pg->layout())->addWidget(lvPhysicalVolumes, 1);
}

void TfProperties::BuildFilePage() {
    QWidget* pg = Pages[tsFile];
    QFormLayout* f = PageWithHeader(pg, imgFile, edFileName);
    edFileType = AddRow(f, ValueBox(pg));
    edFileLocation = AddRow(f, ValueBox(pg));
    edFileStatus = AddRow(f, ValueBox(pg));
    // The size, with the button that turns it into an editor.
    auto* size = new QWidget(pg);
    auto* sh = new QHBoxLayout(size);
    sh->setContentsMargins(0, 0, 0, 0);
    edFileSize = ValueBox(size);
    // Holds the size as a plain number, while edFileSize shows it formatted. It is filled even
    // while hidden, and btnOkClick reads the new size from here, not from the visible box.
    edChangeFileSize = new QLineEdit(size);
    edChangeFileSize->setObjectName(QStringLiteral("edChangeFileSize"));
    edChangeFileSize->hide();
    sbtnChangeFileSize = new QToolButton(size);
    sbtnChangeFileSize->setObjectName(QStringLiteral("sbtnChangeFileSize"));
    sbtnChangeFileSize->setText(QStringLiteral("..."));
    sh->addWidget(edFileSize, 1);
    sh->addWidget(edChangeFileSize, 1);
    sh->addWidget(sbtnChangeFileSize);
    AddRow(f, size);
    edFileSizeOnDisk = AddRow(f, ValueBox(pg));
    edFileCreated = AddRow(f, ValueBox(pg));
    edFileModified = AddRow(f, ValueBox(pg));
    edFileAccessed = AddRow(f, ValueBox(pg));
    edFileAttributes = AddRow(f, ValueBox(pg));
    static_cast<QVBoxLayout*>(pg->layout())->addStretch(1);
}

void TfProperties::BuildSystemPage() {
    QWidget* pg = Pages[tsSystem];
    auto* sv = new QVBoxLayout(pg);
    auto* f = new QFormLayout();
    sv->addLayout(f);
    edOSName = AddRow(f, ValueBox(pg));
    edComputerName = AddRow(f, ValueBox(pg));
    edUserName = AddRow(f, ValueBox(pg));
    lblSystemDrives = new QLabel(pg);
    lvSystemDrives = DriveList(pg);
    lvSystemPhysicalDrives = DriveList(pg);
    lvSystemPhysicalDrives->hide();
    // Two links switch the list between the volumes and the physical disks.
    auto* links = new QHBoxLayout();
    lblShowVolumes = new QLabel(pg);
    lblShowPhysical = new QLabel(pg);
    for (QLabel* l : {lblShowVolumes, lblShowPhysical}) {
        l->setTextFormat(Qt::RichText);
        connect(l, &QLabel::linkActivated, this, [this, l] {
            // The label that was clicked decides, not the link's target. The links work only once
            // ChangeLanguage has given both labels their anchor text.
            const bool volumes = l == lblShowVolumes;
            lvSystemDrives->setVisible(volumes);
            lvSystemPhysicalDrives->setVisible(!volumes);
            // The heading above the list has to change with it, since both lists share the one
            // label.
            lblSystemDrives->setText(P(volumes ? 29 : 30));
        });
        links->addWidget(l);
    }
    links->addStretch(1);
    sv->addWidget(lblSystemDrives);
    sv->addWidget(lvSystemDrives, 1);
    sv->addWidget(lvSystemPhysicalDrives, 1);
    sv->addLayout(links);
}

void TfProperties::BuildDetailsPage() {
    auto* dv = new QVBoxLayout(Pages[tsDetails]);
    lvDetails = new QTreeWidget(Pages[tsDetails]);
    lvDetails->setObjectName(QStringLiteral("lvDetails"));
    lvDetails->setColumnCount(2);
    lvDetails->setRootIsDecorated(false);
    dv->addWidget(lvDetails);
}

// What the user may edit marks the properties changed: typed numbers, the combos (which
// also change the cluster size shown) and the file size's editor.
void TfProperties::ConnectEditing() {
    for (QLineEdit* e : {edHardFirstSector, edHardSectors, edPhysicalSectors, edChangeFileSize}) {
        // The filter is a child of its field and is deleted with it. The textEdited connection
        // below also catches pasting and deleting; it is not raised by setText, so filling the
        // fields does not count as a change.
        e->installEventFilter(new TNumberKeys(e, [this] { blnPropertiesChanged = true; }));
        connect(e, &QLineEdit::textEdited, this, [this] { blnPropertiesChanged = true; });
    }
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so
    // SelectOrAdd can set these combos without marking a change.
    for (QComboBox* c : {cmbHardFileSystem, cmbHardBytesPerSector, cmbHardSectorsPerCluster, cmbPhysicalBytesPerSector})
        connect(c, &QComboBox::activated, this, [this] {
            UpdateClusterSize();
            blnPropertiesChanged = true;
        });
    // Opening the editor is not a change in itself; only typing in it is. An opened but untouched
    // editor leaves blnPropertiesChanged as it was.
    connect(sbtnChangeFileSize, &QToolButton::clicked, this, [this] {
        edFileSize->hide();
        edChangeFileSize->show();
        edChangeFileSize->setFocus();
        // Enter and Escape belong to the editor while it is open.
        btnOk->setDefault(false);
    });
    connect(edChangeFileSize, &QLineEdit::returnPressed, this, [this] { ApplyFileSize(); });
}

void TfProperties::ChangeLanguage() {
    try {
        const QString general = P(1);
        // These four pages start with the same title, since each can be the front one. FormShow
        // then renames the disk and system tabs to suit the tabs they stand beside.
        for (int i : {tsHardDrive, tsPhysicalDrive, tsFile, tsSystem}) pcMain->setTabText(i, general);
        pcMain->setTabText(tsDetails, P(50));
        pcMain->setTabText(tsADS, P(35));
        btnOk->setText(QString::fromStdString(Txt(e_Controls, 0)));
        btnCancel->setText(QString::fromStdString(Txt(e_Controls, 1)));
        btnHelp->setText(QString::fromStdString(Txt(e_Controls, 2)));
        btnReset->setText(QString::fromStdString(Txt(e_Controls, 14)));
        // A field without a remembered label is skipped. The used-space and size rows are passed
        // as the parent of their box, because AddRow stored their containers.
        auto label = [this](QWidget* field, const QString& text) {
            if (QLabel* l = FLabels.value(field)) l->setText(text);
        };
        label(edHardType, P(2));
        label(cmbHardFileSystem, P(7));
        label(edHardSize, P(9));
        label(edHardFree, P(5));
        label(edHardUsed->parentWidget(), P(3));
        label(edHardSerial, P(24));
        label(edHardFirstSector, P(15));
        label(edHardSectors, P(16));
        label(cmbHardBytesPerSector, P(18));
        label(cmbHardSectorsPerCluster, P(17));
        label(edHardClusterSize, P(19));
        label(edPhysicalType, P(2));
        label(edPhysicalSize, P(9));
        label(edPhysicalSectors, P(16));
        label(cmbPhysicalBytesPerSector, P(18));
        label(edPhysicalSerial, P(24));
        lblPhysicalVolumes->setText(P(20));
        lvPhysicalVolumes->setHeaderLabels({P(21), P(22)});
        label(edFileType, P(2));
        label(edFileLocation, P(8));
        label(edFileStatus, P(6));
        label(edFileSize->parentWidget(), P(9));
        label(edFileSizeOnDisk, P(10));
        label(edFileCreated, P(11));
        label(edFileModified, P(12));
        label(edFileAccessed, P(13));
        label(edFileAttributes, P(14));
        sbtnChangeFileSize->setToolTip(P(34));
        label(edOSName, P(26));
        label(edComputerName, P(27));
        label(edUserName, P(28));
        lvSystemDrives->setHeaderLabels({P(33), P(22)});
        lvSystemPhysicalDrives->setHeaderLabels({P(33), P(22)});
        lblShowVolumes->setText(QStringLiteral("<a href=\"v\">%1</a>").arg(P(31).toHtmlEscaped()));
        lblShowPhysical->setText(QStringLiteral("<a href=\"p\">%1</a>").arg(P(32).toHtmlEscaped()));
        lvDetails->setHeaderLabels({P(51), P(52)});
        cbShowSystemADS->setText(P(37));
        stNoADS->setText(P(36));
        actADSSave->setText(P(38));
        actADSSave->setToolTip(P(39));
        const QString goTo = QString::fromStdString(Txt(s_Goto, 0));
        actADSGoTo->setText(goTo);
        actADSGoTo->setToolTip(goTo);
        lvADS->setHeaderLabels({P(41), P(42), P(43), P(44)});
        SetRightToLeftParams(this);
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

int64_t TfProperties::SizeOnDisk(int64_t Size, int64_t ClusterBytes) { return TFiles::RoundUpToClusters(Size, ClusterBytes); }

// Reads a whole number as the fields show it, so that a text written by FormatNumber can be read
// back. Value is left alone when the text is empty, holds other characters or does not fit 64
// bits. Negative numbers parse, so the callers check the lower bound themselves.
bool TfProperties::ParseNumber(const QString& Text, int64_t& Value) {
    QString t = Text.trimmed();
    // The box shows its numbers with the user's group mark (FormatNumber).
    t.remove(QString::fromStdString(FormatSettings.ThousandSeparator));
    // Blanks, no-break blanks and commas go as group marks whatever the user's settings are: "1
    // 234 567" and "1,234,567" both give 1234567.
    for (QChar c : {QChar(' '), QChar(0x00A0), QChar(0x202F), QChar(',')}) t.remove(c);
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (ok) Value = v;
    return ok;
}

void TfProperties::ShowPages(std::initializer_list<int> Indexes) {
    // The first page becomes current before the others are hidden: hiding the page in
    // front (the details page the dialog was closed on) must not leave the tabs without
    // a current one.
    const int first = Indexes.size() > 0 ? *Indexes.begin() : -1;
    // The first index in the list is the page to open on, so the order of the caller's list
    // matters there; for the rest only membership counts.
    if (first >= 0) {
        pcMain->setTabVisible(first, true);
        pcMain->setCurrentIndex(first);
    }
    for (int i = 0; i < PageCount; ++i)
        pcMain->setTabVisible(i, std::find(Indexes.begin(), Indexes.end(), i) != Indexes.end());
    // Selected again, in case showing and hiding the other tabs moved the current one.
    if (first >= 0) pcMain->setCurrentIndex(first);
}

// Answers the file the dialog is about, or nullptr for a drive, a library, the system or a file
// number no longer valid. The pointer leads into the dialog's own copy or into the found-file
// list, so the caller does not own it and should ask again rather than keep it.
const TFile* TfProperties::CurrentFile() const {
    if (PropertiesInfo.PropertiesObject == poFileByBuffer) return &PropertiesInfo.aFile;
    if (PropertiesInfo.PropertiesObject == poFile && !Files.IsWrongNumber(PropertiesInfo.FileNumber))
        return &Files.List[size_t(PropertiesInfo.FileNumber)];
    return nullptr;
}

// Opens the dialog and waits until it closes. False means a refused object, a failure while
// filling or a cancelled dialog, and the caller cannot tell these apart. The request is copied, so
// the caller's own may be a local variable.
bool TfProperties::Run(const TPropertiesInfo& Info) {
    PropertiesInfo = Info;
    blnPropertiesChanged = false;
    Captions.clear();
    // The caption indexes of the last opening would point into the list just emptied; -1 means the
    // page has no caption of its own.
    for (int& c : FPageOfCaption) c = -1;
    try {
        if (!FormShow()) return false;
    } catch (...) {
        NoteCaughtException("properties");
        return false;
    }
    // The hex viewer, the wizard and the main window open it: it comes up over the one
    // that asked.
    ParentToCallingWindow(this);
    if (parentWidget()) {
        // Centres the dialog on the caller's window: with that centre at (800, 500) and a dialog
        // of 420 by 520, the top left corner goes to (590, 240).
        const QPoint c = parentWidget()->window()->geometry().center();
        move(c.x() - width() / 2, c.y() - height() / 2);
    }
    // True says that OK closed the dialog, not that something was written: btnOkClick accepts an
    // unchanged dialog too.
    return exec() == QDialog::Accepted;
}

// Prepares the pages for PropertiesInfo and answers false when the object does not exist. The
// leftovers go first, and the size row returns to its read-only box. In each case ShowPages comes
// before the filling, because FillFile then adjusts the visible tabs further.
bool TfProperties::FormShow() {
    TPropertiesInfo& pi = PropertiesInfo;
    ADS.clear();
    lvADS->clear();
    lvDetails->clear();
    edChangeFileSize->hide();
    edFileSize->show();
    auto caption = [this](int page, const QString& text) {
        // The index is taken before the text is appended: the first caption gets 0, the second 1.
        FPageOfCaption[page] = int(Captions.size());
        Captions << text;
    };
    switch (pi.PropertiesObject) {
        case poSystem:
            ShowPages({tsSystem});
            FillSystem();
            caption(tsSystem, P(25));
            pcMain->setTabText(tsSystem, P(1));
            break;
        // Three layouts: a physical disk opens on its own page; a volume whose disk is known shows
        // the volume first and the disk second; a volume without one shows no disk page. The
        // system page closes each of them.
        case poDrive: {
            if (Drives.IsWrongNumber(pi.DriveNumber)) return false;
            int parent = -1;
            if (Drives.IsPhysical(pi.DriveNumber)) {
                aPhysicalDriveNumber = pi.DriveNumber;
                ShowPages({tsPhysicalDrive, tsSystem});
                FillPhysicalDrive(aPhysicalDriveNumber);
                caption(tsPhysicalDrive, QSanitized(Fmt(Txt(s_Properties, 0), Drives.List[size_t(aPhysicalDriveNumber)].Caption)));
                pcMain->setTabText(tsPhysicalDrive, P(1));
            } else if (Drives.GetParentPhysicalDriveNumber(pi.DriveNumber, parent) && !Drives.IsWrongNumber(parent)) {
                aPhysicalDriveNumber = parent;
                ShowPages({tsHardDrive, tsPhysicalDrive, tsSystem});
                FillHardDrive(pi.DriveNumber);
                caption(tsHardDrive, QSanitized(Fmt(Txt(s_Properties, 0), Drives.List[size_t(pi.DriveNumber)].Caption)));
                FillPhysicalDrive(parent);
                caption(tsPhysicalDrive, QSanitized(Fmt(Txt(s_Properties, 0), Drives.List[size_t(parent)].Caption)));
                // Beside a volume the disk tab needs a title of its own, as the volume's tab
                // already has the general one. When the disk stands first, as above, it gets the
                // general title.
                pcMain->setTabText(tsPhysicalDrive, P(48));
            } else {
                // Clears the disk number of an earlier opening, so that btnOkClick and
                // btnResetClick cannot reach a disk that does not belong to this volume.
                aPhysicalDriveNumber = -1;
                ShowPages({tsHardDrive, tsSystem});
                FillHardDrive(pi.DriveNumber);
                caption(tsHardDrive, QSanitized(Fmt(Txt(s_Properties, 0), Drives.List[size_t(pi.DriveNumber)].Caption)));
            }
            FillSystem();
            caption(tsSystem, P(25));
            pcMain->setTabText(tsSystem, P(47));
            break;
        }
        case poDriveLibrary:
            // An empty name is how an unknown library number shows; the dialog then does not open.
            if (TDrives::GetLibraryName(pi.DriveLibrary.Number).empty()) return false;
            ShowPages({tsFile});
            FillLibrary();
            caption(tsFile, QSanitized(Fmt(Txt(s_Properties, 0), TDrives::GetLibraryName(pi.DriveLibrary.Number))));
            break;
        case poFile:
            if (Files.IsWrongNumber(pi.FileNumber)) return false;
            ShowPages({tsFile});
            FillFile(Files.List[size_t(pi.FileNumber)], false);
            caption(tsFile, QSanitized(Fmt(Txt(s_Properties, 0), Files.List[size_t(pi.FileNumber)].FileInfo.strName)));
            break;
        case poFileByBuffer:
            ShowPages({tsFile});
            FillFile(pi.aFile, true);
            caption(tsFile, QSanitized(Fmt(Txt(s_Properties, 0), pi.aFile.FileInfo.strName)));
            break;
        default:
            return false;
    }
    const TFile* f = CurrentFile();
    // Only a file of the found-file list can get a new size. A record passed by value has no entry
    // to write to, and folders and libraries have no size to edit.
    sbtnChangeFileSize->setVisible(pi.PropertiesObject == poFile && f && !f->FileInfo.blnFolder);
    // Called directly, because the tab signal does not come when the front page is the same as
    // last time, and when it does come from ShowPages the captions are not there yet.
    PageChanged();
    return true;
}

void TfProperties::PageChanged() {
    const int page = pcMain->currentIndex();
    // The size check matters after closing: done empties Captions but leaves FPageOfCaption, so an
    // old index could otherwise reach past the end. A page without a caption, such as the details,
    // keeps the title already shown.
    if (page >= 0 && page < PageCount && FPageOfCaption[page] >= 0 && FPageOfCaption[page] < Captions.size())
        setWindowTitle(Captions[FPageOfCaption[page]]);
    else if (!Captions.isEmpty() && windowTitle().isEmpty())
        setWindowTitle(Captions.front());
    // Reset works only on pages with default values to go back to: the volume, the disk and a file
    // of the found-file list.
    btnReset->setEnabled(page == tsHardDrive || page == tsPhysicalDrive ||
                         (page == tsFile && PropertiesInfo.PropertiesObject == poFile));
    // The details are loaded when their tab comes to the front, so opening the dialog does not
    // wait for them.
    if (page == tsDetails) LoadDetails();
}

// Fills the volume page from the drive's entry in Drives.List. btnResetClick counts on this: it
// puts the defaults into the entry for the length of the call to have them shown.
void TfProperties::FillHardDrive(int Drive) {
    btnReset->setVisible(true);
    Drives.GetInfo(Drive, false, true, false);
    const TDriveInfo& d = Drives.List[size_t(Drive)];
    imgHardDrive->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32));
    edHardName->setText(QSanitized(Drives.GetVolumeName(Drive)));
    edHardType->setText(QSanitized(Drives.GetDriveTypeCaption(Drive)));
    int sys = -1;
    for (int i = 0; i < 4; ++i)
        if (d.DriveSystem == kSystems[i]) sys = i;
    if (sys >= 0) {
        SelectOrAdd(cmbHardFileSystem, kFileSystems, kFileSystems[sys]);
    } else {
        // A system outside the four becomes a fifth item that carries its engine value. btnOkClick
        // reads it back from there, so a system the list does not know survives an edit of the
        // other fields.
        SelectOrAdd(cmbHardFileSystem, kFileSystems, QSanitized(Drives.GetSystemNameBySystem(Drive, true)), int(d.DriveSystem));
    }
    // A negative sector size counts as 0, which gives size 0 and so no bar below.
    const int64_t size = d.SectorsCount * std::max(0, d.BytesPerSector);
    edHardSize->setText(QSanitized(FormatFileSize(size, true)));
    const int64_t free = Drives.GetFreeSize(Drive, false);
    edHardFree->setText(free > 0 ? QSanitized(FormatFileSize(free, true)) : P(4));
    // The bar needs a known size and a free space that fits in it. This keeps the division from
    // dividing by zero and the value within 0 to 1000; otherwise the text box takes the bar's
    // place.
    const bool bar = size > 0 && free > 0 && size >= free;
    edHardUsed->setText(P(4));
    edHardUsed->setVisible(!bar);
    pbHardUsed->setVisible(bar);
    if (bar) {
        pbHardUsed->setRange(0, 1000);
        // The used share in thousandths: a size of 1000 GB with 250 GB free gives 750. It is
        // computed in double, so large byte counts cannot overflow when multiplied.
        pbHardUsed->setValue(int(double(size - free) / double(size) * 1000));
    }
    edHardSerial->setText(d.Serial.empty() ? P(4) : QSanitized(d.Serial));
    edHardFirstSector->setText(QSanitized(FormatNumber(d.FirstSector)));
    edHardSectors->setText(QSanitized(FormatNumber(d.SectorsCount)));
    SelectOrAdd(cmbHardBytesPerSector, kBytesPerSector, QString::number(d.BytesPerSector));
    // Stays 0 for a system that is neither FAT nor NTFS; SelectOrAdd then shows 0 as an added
    // item.
    int spc = 0;
    if (IsFATSystem(d.DriveSystem)) spc = d.FATInfo.SectorsPerCluster;
    else if (d.DriveSystem == dsNTFS) spc = TNTFS::GetSectorsPerCluster(d);
    SelectOrAdd(cmbHardSectorsPerCluster, kSectorsPerCluster, QString::number(spc));
    UpdateClusterSize();
    // Filling is not a change by the user. A caller that wants the shown values written at OK has
    // to set the flag after this call, as btnResetClick does.
    blnPropertiesChanged = false;
}

// Computes the cluster size from the texts now in the two combos, not from the drive's entry, so
// it follows a choice before OK: 8 sectors of 512 bytes give 4096. If either text is not a number,
// the box is emptied.
void TfProperties::UpdateClusterSize() {
    int64_t spc = 0, bps = 0;
    if (ParseNumber(cmbHardSectorsPerCluster->currentText(), spc) && ParseNumber(cmbHardBytesPerSector->currentText(), bps))
        edHardClusterSize->setText(QSanitized(FormatFileSize(spc * bps, true)));
    else
        edHardClusterSize->clear();
}

void TfProperties::FillPhysicalDrive(int Drive) {
    btnReset->setVisible(true);
    const TDriveInfo& d = Drives.List[size_t(Drive)];
    imgPhysicalDrive->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32));
    edPhysicalName->setText(QSanitized(Drives.GetVolumeName(Drive)));
    edPhysicalType->setText(QSanitized(Drives.GetDriveTypeCaption(Drive)));
    edPhysicalSize->setText(QSanitized(FormatFileSize(d.SectorsCount * std::max(0, d.BytesPerSector), true)));
    edPhysicalSectors->setText(QSanitized(FormatNumber(d.SectorsCount)));
    SelectOrAdd(cmbPhysicalBytesPerSector, kBytesPerSector, QString::number(d.BytesPerSector));
    edPhysicalSerial->setText(d.Serial.empty() ? P(4) : QSanitized(d.Serial));
    const bool mounted = Drives.IsMounted(Drive);
    // A mounted entry has no list of volumes to show, so the list and its heading disappear
    // together.
    lblPhysicalVolumes->setVisible(!mounted);
    lvPhysicalVolumes->setVisible(!mounted);
    lvPhysicalVolumes->clear();
    if (!mounted)
        for (int n : Drives.GetPhysicalDriveVolumes(Drive, false)) {
            if (Drives.IsWrongNumber(n)) continue;
            const TDriveInfo& v = Drives.List[size_t(n)];
            auto* item = new QTreeWidgetItem(lvPhysicalVolumes, {QSanitized(v.Caption), QSanitized(FormatFileSize(v.SectorsCount * std::max(0, v.BytesPerSector)))});
            item->setData(0, Qt::UserRole, n);
        }
}

bool TfProperties::FillSizeOnDisk(const TFile& aFile) {
    // Counted beside the window's thread: the window answers while a card answers slowly, and a
    // read left to the card leaves the size blank.
    QPointer<TfProperties> self(this);
    const int64_t onDisk = SizeOnDiskBeside(aFile, [self] { return !self; });
    // The window handles events during the count, so the dialog may be destroyed meanwhile; self
    // is tested before any member is touched again.
    if (!self) return false;
    // A negative result means there is no size to show, and the box keeps the blank that FillFile
    // gave it.
    if (onDisk >= 0) edFileSizeOnDisk->setText(QSanitized(FormatFileSize(onDisk, true)));
    return true;
}

// Fills the file page from a found file or, with ByBuffer, from a record that is in no list. What
// needs a file number, the prognosis and Reset, is left out for such a record.
void TfProperties::FillFile(const TFile& aFile, bool ByBuffer) {
    // A file's page reads nothing here: its size on disk and its streams are read beside the
    // window's thread.
    const TViewWork view;
    const TFileInfo& fi = aFile.FileInfo;
    btnReset->setVisible(!ByBuffer && !fi.blnFolder);
    imgFile->setPixmap(style()->standardIcon(fi.blnFolder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon).pixmap(32, 32));
    edFileName->setText(QSanitized(fi.strName));
    if (fi.blnFolder) {
        edFileType->setText(QString::fromStdString(Txt(e_General, 6)));
        edFileSize->clear();
        edFileSizeOnDisk->clear();
        edChangeFileSize->clear();
    } else {
        edFileType->setText(QSanitized(Files.GetType(fi.strName)));
        edFileSize->setText(QSanitized(FormatFileSize(fi.aSize, true)));
        edChangeFileSize->setText(QSanitized(FormatNumber(fi.aSize)));
        edFileSizeOnDisk->clear();
    }
    edFileLocation->setText(QSanitized(PropertiesInfo.Location));
    // Three cases: a file that is not deleted; a deleted folder or record, marked just as deleted;
    // and a deleted found file, which also shows its prognosis. ShownPrognosis asks for the read
    // from the drive if the prognosis is not known yet.
    if (!PropertiesInfo.IsFileDeleted)
        edFileStatus->setText(QString::fromStdString(Txt(e_Files, 0)));
    else if (fi.blnFolder || ByBuffer)
        edFileStatus->setText(QString::fromStdString(Txt(e_Files, 1)));
    else
        edFileStatus->setText(QSanitized(Fmt(Txt(s_Properties, 23), ShownPrognosis(PropertiesInfo.FileNumber))));
    edFileCreated->setText(QSanitized(FormatFileDate("c", fi.TimeStamp.dtCreated)));
    edFileModified->setText(QSanitized(FormatFileDate("c", fi.TimeStamp.dtModified)));
    bool accessed = false;
    // The access time is shown only for files on a known FAT or NTFS drive. Elsewhere the text
    // stays empty, and the loop at the end hides the row.
    if (!Drives.IsWrongNumber(fi.aDriveNumber)) {
        const TDriveSystem s = Drives.List[size_t(fi.aDriveNumber)].DriveSystem;
        accessed = IsFATSystem(s) || s == dsNTFS;
    }
    edFileAccessed->setText(accessed ? QSanitized(FormatFileDate("c", fi.TimeStamp.dtAccessed)) : QString());
    edFileAttributes->setText(QSanitized(TFiles::GetProperties(aFile)));
    // Adds the details tab to what ShowPages made visible, for files only; a folder has no content
    // to describe.
    pcMain->setTabVisible(tsDetails, !fi.blnFolder);
    if (!fi.blnFolder && !FillSizeOnDisk(aFile)) return;
    FillADS();
    // Rows without a value disappear with their labels: a folder, for one, has no size on disk.
    // Visibility is set anew at each filling, so a row hidden for one file comes back for the
    // next. For the size, the container is the row.
    for (QLineEdit* e : {edFileStatus, edFileLocation, edFileSize, edFileSizeOnDisk, edFileCreated, edFileModified, edFileAccessed}) {
        QWidget* row = e == edFileSize ? e->parentWidget() : e;
        const bool shown = !e->text().trimmed().isEmpty() || (e == edFileSize && sbtnChangeFileSize->isVisible());
        row->setVisible(shown);
        if (QLabel* l = FLabels.value(row)) l->setVisible(shown);
    }
}

// Uses the file page for a library of a drive, known by its number and path only.
void TfProperties::FillLibrary() {
    btnReset->setVisible(false);
    const int n = PropertiesInfo.DriveLibrary.Number;
    imgFile->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(32, 32));
    edFileName->setText(QSanitized(TDrives::GetLibraryName(n)));
    edFileType->setText(QSanitized(TDrives::GetLibraryType(n)));
    edFileLocation->setText(QSanitized(PropertiesInfo.DriveLibrary.strPath));
    edFileStatus->setText(QString::fromStdString(Txt(e_Files, 0)));
    // The page is shared with files, so the values of the last file shown must be emptied here.
    for (QLineEdit* e : {edFileSize, edFileSizeOnDisk, edFileCreated, edFileModified, edFileAccessed, edFileAttributes}) e->clear();
    sbtnChangeFileSize->hide();
}

void TfProperties::FillSystem() {
    TSystemInfo info;
    FillSystemInfo(info);
    edOSName->setText(QSanitized(info.sOSName));
    edComputerName->setText(QSanitized(info.sComputerName));
    edUserName->setText(QSanitized(info.sUserName));
    lvSystemDrives->clear();
    lvSystemPhysicalDrives->clear();
    // One pass sorts the drives into the two lists. A floppy is listed without a size, and mounted
    // entries are kept out of the list of physical disks. Each item belongs to the tree it is
    // created in.
    for (int n = 0; n < Drives.Count(); ++n) {
        const TDriveInfo& d = Drives.List[size_t(n)];
        const QString size = QSanitized(FormatFileSize(d.SectorsCount * std::max(0, d.BytesPerSector)));
        if (Drives.IsVolume(n))
            new QTreeWidgetItem(lvSystemDrives, {QSanitized(d.Caption), Drives.IsFloppy(n) ? QString() : size});
        if (Drives.IsPhysical(n) && !Drives.IsMounted(n)) new QTreeWidgetItem(lvSystemPhysicalDrives, {QSanitized(d.Caption), size});
    }
    // Each filling starts on the volumes, whichever list was in front when the dialog was last
    // closed.
    lvSystemDrives->show();
    lvSystemPhysicalDrives->hide();
    lblSystemDrives->setText(P(29));
}

// Closes the size editor on Enter. A valid number is shown in both boxes, but the file's entry is
// not touched before OK. A text that cannot be read, or a negative number, leaves the shown size
// alone and stays in the editor, where btnOkClick checks it.
void TfProperties::ApplyFileSize() {
    int64_t v = 0;
    const TFile* f = CurrentFile();
    if (f && ParseNumber(edChangeFileSize->text(), v) && v >= 0) {
        edFileSize->setText(QSanitized(FormatFileSize(v, true)));
        edChangeFileSize->setText(QSanitized(FormatNumber(v)));
    }
    edChangeFileSize->hide();
    edFileSize->show();
    btnOk->setDefault(true);
}

void TfProperties::btnOkClick() {
    try {
        // The visible tabs tell that the dialog is about a drive. While an analysis runs, changed
        // drive values are refused and the dialog stays open; an unchanged dialog may still be
        // closed with OK.
        const bool driveShown = pcMain->isTabVisible(tsHardDrive) || pcMain->isTabVisible(tsPhysicalDrive);
        if (blnPropertiesChanged && IsAnalysing && driveShown) {
            Prompt(TPromptKind::Warning, TPromptButtons::Ok, Txt(s_Properties, 49));
            return;
        }
        // Only what the user changed is checked and written.
        if (!blnPropertiesChanged) {
            accept();
            return;
        }
        const int page = pcMain->currentIndex();
        // One OK writes one set of values: the disk's when its tab is in front or there is no
        // volume page, otherwise the volume's, also from the system tab.
        if (pcMain->isTabVisible(tsHardDrive) && page != tsPhysicalDrive && !Drives.IsWrongNumber(PropertiesInfo.DriveNumber)) {
            // Every value is checked before any is written: the engine divides by them.
            int64_t first = 0, count = 0, bps = 0, spc = 0;
            // The first refused value warns and ends the check, so there is one warning at a time.
            // Dividing the largest number by 65536 leaves room to multiply by a sector size up to
            // 65536 bytes without overflowing 64 bits.
            if (!Within(edHardFirstSector->text(), 0, INT64_MAX / 65536, first) ||
                !Within(edHardSectors->text(), 1, INT64_MAX / 65536, count) ||
                !Within(cmbHardBytesPerSector->currentText(), 1, kMaxBytesPerSector, bps) ||
                !Within(cmbHardSectorsPerCluster->currentText(), 1, kMaxSectorsPerCluster, spc))
                return;
            TDriveInfo& d = Drives.List[size_t(PropertiesInfo.DriveNumber)];
            const int i = cmbHardFileSystem->currentIndex();
            // Index 0 to 3 is one of the designed systems; above that it is the item FillHardDrive
            // added, with the engine value as its data.
            d.DriveSystem = i >= 0 && i < 4 ? kSystems[i] : TDriveSystem(cmbHardFileSystem->currentData().toInt());
            d.FirstSector = first;
            d.SectorsCount = count;
            // Goes by the system just assigned, so the order matters: after a change from FAT32 to
            // NTFS the value must land in the NTFS fields.
            if (d.DriveSystem == dsNTFS) d.NTFSInfo.SectorsPerCluster = int32_t(spc);
            else d.FATInfo.SectorsPerCluster = int32_t(spc);
            d.BytesPerSector = int32_t(bps);
        } else if (pcMain->isTabVisible(tsPhysicalDrive) && !Drives.IsWrongNumber(aPhysicalDriveNumber)) {
            int64_t bps = 0, count = 0;
            if (!Within(cmbPhysicalBytesPerSector->currentText(), 1, kMaxBytesPerSector, bps) ||
                !Within(edPhysicalSectors->text(), 1, INT64_MAX / 65536, count))
                return;
            TDriveInfo& d = Drives.List[size_t(aPhysicalDriveNumber)];
            d.BytesPerSector = int32_t(bps);
            d.SectorsCount = count;
        } else if (PropertiesInfo.PropertiesObject == poFile && !Files.IsWrongNumber(PropertiesInfo.FileNumber) &&
                   !Files.List[size_t(PropertiesInfo.FileNumber)].FileInfo.blnFolder) {
            TFileInfo& fi = Files.List[size_t(PropertiesInfo.FileNumber)].FileInfo;
            // No found file is larger than the drive that holds it.
            int64_t limit = INT64_MAX;
            // With 1000 sectors of 512 bytes, the largest size accepted is 512000. If the drive or
            // its dimensions are unknown, only the range of the number type limits it.
            if (!Drives.IsWrongNumber(fi.aDriveNumber)) {
                const TDriveInfo& d = Drives.List[size_t(fi.aDriveNumber)];
                if (d.SectorsCount > 0 && d.BytesPerSector > 0) limit = d.SectorsCount * d.BytesPerSector;
            }
            int64_t size = 0;
            if (!Within(edChangeFileSize->text(), 0, limit, size)) return;
            // DefaultSize is left as it is, so Reset can still bring the old size back.
            fi.aSize = size;
        }
    } catch (...) {
        // Returns without accept, so the dialog stays open with the typed values.
        NoteCaughtException("properties: applying the changes");
        return;
    }
    accept();
}

void TfProperties::btnResetClick() {
    try {
        const int page = pcMain->currentIndex();
        // Showing a volume's defaults changes its entry for a moment, which must not happen under
        // a running analysis. A file's size may be reset at any time.
        if ((page == tsHardDrive || page == tsPhysicalDrive) && IsAnalysing) {
            Prompt(TPromptKind::Warning, TPromptButtons::Ok, Txt(s_Properties, 49));
            return;
        }
        if (page == tsHardDrive && !Drives.IsWrongNumber(PropertiesInfo.DriveNumber)) {
            // The defaults are shown; they reach the drive only through OK.
            TDriveInfo& d = Drives.List[size_t(PropertiesInfo.DriveNumber)];
            // The current values are kept aside while the defaults stand in the entry for
            // FillHardDrive to read, and are put back right after. Cancel then leaves the drive as
            // it was.
            const TDriveInfo keep = d;
            d.DriveSystem = d.DefaultSystem;
            d.FATInfo.SectorsPerCluster = int32_t(d.DefaultSectorsPerCluster);
            d.NTFSInfo.SectorsPerCluster = int32_t(d.DefaultSectorsPerCluster);
            d.FirstSector = d.DefaultFirstSector;
            d.BytesPerSector = int32_t(d.DefaultBytesPerSector);
            d.SectorsCount = d.DefaultSectorsCount;
            FillHardDrive(PropertiesInfo.DriveNumber);
            Drives.List[size_t(PropertiesInfo.DriveNumber)] = keep;
            // Set after FillHardDrive, which clears it; without it OK would close the dialog and
            // drop the defaults.
            blnPropertiesChanged = true;
        } else if (page == tsPhysicalDrive && !Drives.IsWrongNumber(aPhysicalDriveNumber)) {
            // The disk page has only two editable values, so they are set in the fields directly
            // and the entry is not touched.
            TDriveInfo& d = Drives.List[size_t(aPhysicalDriveNumber)];
            SelectOrAdd(cmbPhysicalBytesPerSector, kBytesPerSector, QString::number(d.DefaultBytesPerSector));
            edPhysicalSectors->setText(QSanitized(FormatNumber(d.DefaultSectorsCount)));
            blnPropertiesChanged = true;
        } else if (PropertiesInfo.PropertiesObject == poFile && CurrentFile()) {
            // As for the drives, the default goes into the boxes only. Both are set, because the
            // editor's text is what OK writes.
            const int64_t def = CurrentFile()->FileInfo.DefaultSize;
            edChangeFileSize->hide();
            edFileSize->show();
            edChangeFileSize->setText(QSanitized(FormatNumber(def)));
            edFileSize->setText(QSanitized(FormatFileSize(def, true)));
            blnPropertiesChanged = true;
        }
    } catch (...) {
        NoteCaughtException("properties: resetting the values");
    }
}

// Runs for OK and Cancel alike, since QDialog's accept and reject both end here. btnOkClick has
// written its values by then, so the fields can be emptied.
void TfProperties::done(int r) {
    // From here CurrentFile finds no found file, so a late call cannot touch an entry whose number
    // may come to mean another file.
    PropertiesInfo.FileNumber = -1;
    // The dialog may be closed while the size editor is open, which had taken this role from the
    // button.
    btnOk->setDefault(true);
    Captions.clear();
    // Values added to the combo boxes while filling go with this opening.
    SelectOrAdd(cmbHardFileSystem, kFileSystems, kFileSystems[0]);
    SelectOrAdd(cmbHardBytesPerSector, kBytesPerSector, kBytesPerSector[0]);
    SelectOrAdd(cmbHardSectorsPerCluster, kSectorsPerCluster, kSectorsPerCluster[0]);
    SelectOrAdd(cmbPhysicalBytesPerSector, kBytesPerSector, kBytesPerSector[0]);
    edChangeFileSize->clear();
    edChangeFileSize->hide();
    edFileSize->show();
    lvDetails->clear();
    lvADS->clear();
    ADS.clear();
    FillADSList(false);
    QDialog::done(r);
}

// Creates the shared dialog at first use. The QPointer turns null when an owner deletes the
// dialog, and the next call then builds a new one instead of using a dead pointer.
TfProperties* fProperties() {
    static QPointer<TfProperties> w;
    if (!w) {
        w = new TfProperties(fMain);
        // The details page lists what the preview's previewers read of the file.
        w->OnGetDetails = [](int FileNumber, TDetails& Details) { Details = GetFileDetails(FileNumber); };
    }
    return w;
}

namespace {
// The properties dialog offers itself to the other windows as the program loads: a drive's
// properties, and those of a file record read from the disk (an MFT record of the hex
// viewer), given the record itself.
[[maybe_unused]] const bool PropertiesOffered = [] {
    // Only the functions are stored while the program loads. The dialog is created when one of
    // them is called, as no widget may be made before the application object exists.
    TLaunchers& l = TheLaunchers();
    l.DriveProperties = [](int DriveNumber) {
        TPropertiesInfo info;
        info.PropertiesObject = poDrive;
        info.DriveNumber = DriveNumber;
        return fProperties()->Run(info);
    };
    l.FileRecordProperties = [](int DriveNumber, const TFile& aFile, bool IsFileDeleted, const std::string& Location) {
        TPropertiesInfo info;
        info.PropertiesObject = poFileByBuffer;
        info.DriveNumber = DriveNumber;
        // The record is copied into the request, so the caller's buffer need not outlive the call
        // for the dialog's sake.
        info.aFile = aFile;
        info.IsFileDeleted = IsFileDeleted;
        info.Location = Location;
        return fProperties()->Run(info);
    };
    return true;
}();
}  // namespace
