/*
 * Lets the user choose among several candidate first clusters of a file, with the first bytes of
 * each shown in hex and as text. ShowChangeFirstClusterForm fills the dialog through PrefillForm
 * and runs it. Selecting a candidate writes it into the file's record at once, and done puts the
 * old cluster back unless the choice was confirmed. The results are 1 for OK, 2 for Cancel and 10
 * for Save All. FTag is 0 while the list is being filled and 1 once selections come from the user.
 */
#include "mainwindow/uChangeFirstCluster.h"
#include "mainwindow/uPreview_MainWindow.h"
#include "preview/uPreview.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/uViewWork.h"
#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "gui/uHelp.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "mainwindow/uMain.h"
#include "engine/e_uFailures.h"
#include "gui/uTableText.h"

namespace {
// At eight bytes a row this makes 64 rows at the most.
constexpr int kShownBytes = 512;
}  // namespace

TfChangeFirstCluster::TfChangeFirstCluster(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("fChangeFirstCluster"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    lblFileBeginning = new QLabel(this);
    lblFileContent = new QLabel(this);
    lbClusters = new QListWidget(this);
    lbClusters->setObjectName(QStringLiteral("lbClusters"));
    lbClusters->setFixedWidth(129);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    lbClusters->setFont(mono);
    dgData = new QTableWidget(1, 2, this);
    dgData->setObjectName(QStringLiteral("dgData"));
    dgData->setFont(mono);
    dgData->horizontalHeader()->hide();
    dgData->verticalHeader()->hide();
    dgData->setShowGrid(false);
    dgData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgData->setSelectionMode(QAbstractItemView::NoSelection);
    dgData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dgData->setColumnWidth(0, 215);
    dgData->setColumnWidth(1, 80);
    dgData->verticalHeader()->setDefaultSectionSize(16);
    dgData->setMinimumWidth(322);
    grid->addWidget(lblFileBeginning, 0, 0);
    grid->addWidget(lblFileContent, 0, 1);
    grid->addWidget(lbClusters, 1, 0);
    grid->addWidget(dgData, 1, 1);
    v->addLayout(grid, 1);
    auto* bvLine = new QFrame(this);
    bvLine->setFrameShape(QFrame::HLine);
    bvLine->setFrameShadow(QFrame::Sunken);
    v->addWidget(bvLine);
    cbDontShow = new QCheckBox(this);
    cbDontShow->setObjectName(QStringLiteral("cbDontShow"));
    v->addWidget(cbDontShow, 0, Qt::AlignRight);
    auto* row = new QHBoxLayout();
    btnHelp = new QPushButton(this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnSaveAll = new QPushButton(this);
    btnSaveAll->setObjectName(QStringLiteral("btnSaveAll"));
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    row->addWidget(btnHelp);
    row->addStretch(1);
    row->addWidget(btnSaveAll);
    row->addWidget(btnOk);
    row->addWidget(btnCancel);
    v->addLayout(row);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic("using_file_beginning.htm"); });
    // The buttons end the dialog with their own codes instead of accept and reject, so that the
    // caller can tell Save All from OK.
    connect(btnSaveAll, &QPushButton::clicked, this, [this] { done(10); });
    connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    // Follows the current row rather than clicks, so moving through the list with the keyboard
    // loads the preview as well.
    connect(lbClusters, &QListWidget::currentRowChanged, this, [this] { lbClustersClick(); });
    resize(473, 323);
    ChangeLanguage();
}

void TfChangeFirstCluster::ChangeLanguage() {
    cbDontShow->setText(T(s_ChangeFirstCluster, 1, "Do not show this window again"));
    lblFileBeginning->setText(T(s_ChangeFirstCluster, 2, "File beginning:"));
    lblFileContent->setText(T(s_ChangeFirstCluster, 3, "File content:"));
    btnOk->setText(T(e_Controls, 0, "OK"));
    btnCancel->setText(T(e_Controls, 1, "Cancel"));
    btnHelp->setText(T(e_Controls, 2, "Help"));
    btnSaveAll->setText(T(e_Controls, 4, "Save All"));
    SetRightToLeftParams(this);
}

// Gives up to eight bytes as two-digit capitals with spaces between them, so 10 and 255 become "0A
// FF". The last row may be shorter, and a row past the end is empty.
QString TfChangeFirstCluster::HexOfRow(const std::vector<uint8_t>& Data, size_t Row) {
    QString s;
    for (size_t i = Row * 8; i < Data.size() && i < Row * 8 + 8; ++i) {
        if (!s.isEmpty()) s += QLatin1Char(' ');
        s += QStringLiteral("%1").arg(Data[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return s;
}

// Only printable ASCII, 32 to 126, is shown as it is; other bytes become dots, so the bytes 41 00
// 42 in hex read "A.B" and each character keeps its byte's place.
QString TfChangeFirstCluster::TextOfRow(const std::vector<uint8_t>& Data, size_t Row) {
    QString s;
    for (size_t i = Row * 8; i < Data.size() && i < Row * 8 + 8; ++i)
        s += (Data[i] >= 32 && Data[i] <= 126) ? QLatin1Char(char(Data[i])) : QLatin1Char('.');
    return s;
}

// Keeps a pointer to the record, not a copy, so the record must live as long as the dialog works
// with it.
void TfChangeFirstCluster::PrefillForm(TFileInfo& aFile, bool CanChangePreview) {
    try {
        setWindowTitle(QString::fromStdString(Fmt(Txt(s_ChangeFirstCluster, 0).empty() ? std::string("%s")
                                                                                       : Txt(s_ChangeFirstCluster, 0),
                                                  SanitizeUtf8(aFile.strName))));
        FFile = &aFile;
        // The cluster to go back to; done compares with it and restores it when the user cancels.
        aFirstCluster = aFile.FirstCluster;
        FCanChangePreview = CanChangePreview;
        // Zero lets lbClustersClick load the preview even though the selected cluster is the
        // file's present one, and keeps it from calling OnChangePreview.
        FTag = 0;
        {
            // Clearing, filling and selecting would each report a change of row and start a read.
            // With the signals held back, the one call after this block does the loading.
            const QSignalBlocker block(lbClusters);
            lbClusters->clear();
            int selected = -1;
            for (int64_t c : aFile.FirstClusters) {
                // Twelve hex digits with leading zeros, so 255 is listed as 0000000000FF and the
                // fixed font keeps the column aligned.
                auto* item = new QListWidgetItem(QStringLiteral("%1").arg(qulonglong(c), 12, 16, QLatin1Char('0')).toUpper(),
                                                 lbClusters);
                // The number itself is stored with the item, so the caption never has to be parsed
                // back.
                item->setData(Qt::UserRole, qlonglong(c));
                // If a cluster is listed twice, the first match is selected.
                if (c == aFile.FirstCluster && selected < 0) selected = lbClusters->count() - 1;
            }
            // The present cluster may not be among the candidates. The first one is then selected
            // and becomes the file's cluster on loading, while aFirstCluster still holds the old
            // value for a cancel.
            if (selected < 0 && lbClusters->count() > 0) selected = 0;
            lbClusters->setCurrentRow(selected);
        }
        lbClustersClick();
        FTag = 1;
    } catch (...) {
        NoteCaughtException("first clusters of " + aFile.strName);
        // Set after a failure too; otherwise later selections would still be treated as part of
        // the filling.
        FTag = 1;
    }
}

void TfChangeFirstCluster::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Starts as Cancel at each showing, and done changes it only for Save All.
    // ShowChangeFirstClusterForm returns it when the window is no longer to be shown.
    intModalResult = 2;
    // Opens on the candidate the file has now (PrefillForm selected it).
    lbClusters->setFocus();
}

// Loads the bytes of the selected candidate, redraws the table and makes that candidate the file's
// first cluster.
void TfChangeFirstCluster::lbClustersClick() {
    try {
        if (!FFile) return;
        QListWidgetItem* item = lbClusters->currentItem();
        // With no item selected the file's own cluster stands in; nothing is read and the table
        // shows one blank row.
        const int64_t c = item ? item->data(Qt::UserRole).toLongLong() : FFile->FirstCluster;
        // The cluster in use is already on show, so it is not read again; only the filling goes
        // past this point with it.
        if (c == FFile->FirstCluster && FTag != 0) return;
        bufData.clear();
        if (item) {
            // The user's click on a candidate: its first bytes are read here at that word, also
            // when the click came while some other work waited in a pump of events.
            const TUserCommand command;
            bufData = FAT.GetClusterData(FFile->aDriveNumber, c, kShownBytes);
            // Closed while the drive held the read (Cancel leaves it to the drive): the
            // candidate was not chosen, and the file keeps the first cluster Cancel gave back.
            if (FTag == 1 && !isVisible()) return;
            // Bytes past the end of the file are not part of it: a file of 100 bytes shows 100 of
            // the 512. A negative size sets no limit.
            if (FFile->aSize >= 0 && int64_t(bufData.size()) > FFile->aSize) bufData.resize(size_t(FFile->aSize));
            if (bufData.size() > size_t(kShownBytes)) bufData.resize(kShownBytes);
        }
        // Rounds up to whole rows, so 100 bytes need (100 + 7) / 8 = 13, the last one holding
        // four. Empty data still gets one row.
        const size_t rows = std::max<size_t>(1, (bufData.size() + 7) / 8);
        dgData->clearContents();
        dgData->setRowCount(int(rows));
        for (size_t r = 0; r < rows; ++r) {
            // The table takes ownership of the items, and clearContents deletes those of the
            // candidate before.
            dgData->setItem(int(r), 0, new QTableWidgetItem(HexOfRow(bufData, r)));
            dgData->setItem(int(r), 1, new QTableWidgetItem(TextOfRow(bufData, r)));
        }
        dgData->scrollToTop();
        // Written only after the read and the table are done, so an exception on the way leaves
        // the file with the cluster it had.
        if (item) FFile->FirstCluster = c;
        if (FCanChangePreview && FTag == 1 && OnChangePreview) OnChangePreview();
    } catch (...) {
        NoteCaughtException("first cluster preview");
    }
}

// The buttons, Escape and the close box all end here, which makes it the one place to undo a
// choice.
void TfChangeFirstCluster::done(int r) {
    if (r == 10) intModalResult = 10;
    // Only a confirmed choice stays: Cancel and the close box give the file its old cluster.
    if (r != 1 && r != 10 && FFile && FFile->FirstCluster != aFirstCluster) {
        // Restored before the callback, so the preview is drawn from the old cluster again.
        FFile->FirstCluster = aFirstCluster;
        if (FCanChangePreview && OnChangePreview) OnChangePreview();
    }
    // Escape and the close box arrive as 0, Qt's code for a rejected dialog, and are reported as 2
    // like the Cancel button.
    QDialog::done(r == 0 ? 2 : r);
}

TfChangeFirstCluster* fChangeFirstCluster() {
    // One window is kept for further calls, so the state of its check box lasts between files. If
    // the window is destroyed, the pointer turns null and the next call builds another with its
    // callback.
    static QPointer<TfChangeFirstCluster> w;
    if (!w) {
        w = new TfChangeFirstCluster(fMain);
        // A first cluster chosen from the preview pane shows the file again from it.
        w->OnChangePreview = [] { ChangePreview(fMain); };
    }
    return w;
}

// Runs the dialog for one file and returns its result code. IsSaving adds Save All and the check
// box; CanChangePreview lets a choice refresh the preview pane.
int ShowChangeFirstClusterForm(TFileInfo& FileInfo, bool IsSaving, bool CanChangePreview) {
    try {
        // With one candidate or none there is nothing to choose, so the answer is Cancel's code
        // and no window appears.
        if (FileInfo.FirstClusters.size() <= 1) return 2;
        // The dialog reads each candidate's first bytes at the user's word, on this thread.
        const TUserCommand command;
        TfChangeFirstCluster* d = fChangeFirstCluster();
        // Once the box is ticked, further files in a save get the stored answer without a
        // question: 10 if the last showing ended with Save All, otherwise 2. The file's cluster is
        // not touched.
        if (IsSaving && d->cbDontShow->isChecked()) return d->intModalResult;
        d->cbDontShow->setVisible(IsSaving);
        d->btnSaveAll->setVisible(IsSaving);
        // Has to come before exec, so that the list and the first preview are ready when the
        // window opens.
        d->PrefillForm(FileInfo, CanChangePreview);
        if (d->parentWidget()) {
            const QPoint c = d->parentWidget()->geometry().center();
            d->move(c.x() - d->width() / 2, c.y() - d->height() / 2);
        }
        const int r = d->exec();
        // The record handed in may not outlive this call.
        d->PrefillDone();
        return r;
    } catch (...) {
        NoteCaughtException("first clusters of " + FileInfo.strName);
        // An error gives the same code as a cancel, so the caller does not take it for a confirmed
        // choice.
        return 2;
    }
}
