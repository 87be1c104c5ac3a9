// Every caption a user sees fits, or is cut with an ellipsis and shows its whole text when
// pointed at, in English, Russian and Arabic, at the windows' default sizes and with the main
// window at 1024x768: the main window with an image opened and a file selected (status bar
// rows, the analysis panel's Stop), the guided wizard's pages up to its result list, the
// partition-recovery wizard's first pages, the dialogs the main window's commands open, and
// the question before a switch of the reading direction.
// Buttons, tool buttons, the chosen entries of lists that drop down and group titles must fit
// whole (they are drawn cut without an ellipsis); so must the column headers of lists at
// their first widths, the titles of the banners and the dates of date fields. A line that wraps shows all its lines;
// dialogs are wide enough for their titles.
#include <QtTest>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QStyleOptionComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QToolTip>

#include "common/e_uLanguage.h"
#include "gui/uCaptions.h"
#include "common/uFormTexts.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uAbout.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uMainDialogs.h"
#include "mainwindow/uStartup.h"
#include "mainwindow/uStatusBar.h"
#include "sectortools/uDiskTools.h"
#include "sectortools/uHexGoTo.h"
#include "sectortools/uHexViewer.h"
#include "wizard/uPartRecMaster.h"
#include "wizard/ClickDrive.h"
#include "gui/uMasterChooseDrive.h"
#include "wizard/uMasterFileOptions.h"
#include "wizard/uMasterResult.h"
#include "wizard/uRecoveryMaster.h"
#include "wizard/uSaveOptions.h"
#include "wizard/wizard_fixture.h"

using namespace mainformtest;
using namespace wiztest;

namespace {

// What the window system shows when the control is pointed at.
QString HintOf(QWidget* w, QPoint Local) {
    QToolTip::hideText();
    QHelpEvent e(QEvent::ToolTip, Local, w->mapToGlobal(Local));
    QApplication::sendEvent(w, &e);
    return QToolTip::isVisible() ? QToolTip::text() : w->toolTip();
}

QString Plain(QString s) {
    s.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    s.remove(QLatin1Char('&'));
    s.replace(QChar(0xE000), QLatin1Char('&'));
    return s;
}


}  // namespace

class TestCaptions : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    QString image;
    QStringList problems;
    int banners = 0;
    QString shotTag;  // the main window's size, in the pictures' names

    // Every visible caption of Window: a label or a check or radio box either fits or shows
    // its whole text as a hint; buttons and group titles fit; a dialog fits its title.
    void Walk(QWidget* Window, const QString& Where) {
        if (!Window || !Window->isVisible()) return;
        QApplication::processEvents();
        const QString at = Where + QLatin1String(" [") + QString::fromStdString(CurrentLanguage) + QLatin1String("] ");
        // With DAVENSIL_CAPTION_SHOTS naming a folder, each window walked is kept as a picture there.
        if (const QString shots = qEnvironmentVariable("DAVENSIL_CAPTION_SHOTS"); !shots.isEmpty()) {
            QString file = QString::fromStdString(CurrentLanguage) + QLatin1Char('-') + shotTag + QLatin1Char('-') + Where;
            file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9x-]+")), QStringLiteral("_"));
            Window->grab().save(shots + QLatin1Char('/') + file + QStringLiteral(".png"));
        }
        if (qobject_cast<QDialog*>(Window) && Window->width() < TitleWidth(Window))
            problems << at + QStringLiteral("title \"%1\" in %2 px").arg(Window->windowTitle()).arg(Window->width());
        QList<QWidget*> all = Window->findChildren<QWidget*>();
        for (QWidget* w : all) {
            if (!w->isVisible() || w->window() != Window || w->width() <= 0) continue;
            const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
            if ((qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) &&
                CaptionRoom(w) >= 0) {
                const int room = CaptionRoom(w);
                const QString whole = CaptionText(w);
                if (w->fontMetrics().horizontalAdvance(whole) <= room) continue;
                const QString hint = HintOf(w, w->rect().center());
                if (!hint.contains(whole))
                    problems << at + QStringLiteral("%1 \"%2\" is cut without its hint").arg(name, whole);
                continue;
            }
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                // A button narrower than it asks to be cuts its caption.
                const auto* t = qobject_cast<QToolButton*>(b);
                const bool textShown = !Plain(b->text()).isEmpty() &&
                                       !(t && (t->toolButtonStyle() == Qt::ToolButtonIconOnly ||
                                               (t->toolButtonStyle() == Qt::ToolButtonFollowStyle && !t->icon().isNull())));
                int need = b->fontMetrics().horizontalAdvance(Plain(b->text())) + 8;
                if (!b->icon().isNull() && !(t && t->toolButtonStyle() == Qt::ToolButtonTextOnly)) need += b->iconSize().width() + 4;
                if (t && t->menu() && t->popupMode() == QToolButton::MenuButtonPopup) need += 14;
                if (textShown && b->width() < b->sizeHint().width() && b->width() < need)
                    problems << at + QStringLiteral("button %1 \"%2\" is %3 px of %4").arg(name, Plain(b->text())).arg(b->width()).arg(b->sizeHint().width());
                continue;
            }
            if (auto* g = qobject_cast<QGroupBox*>(w)) {
                if (g->fontMetrics().horizontalAdvance(Plain(g->title())) + 24 > g->width())
                    problems << at + QStringLiteral("group \"%1\" does not fit").arg(g->title());
                continue;
            }
            if (auto* h = qobject_cast<QHeaderView*>(w); h && h->model() && h->orientation() == Qt::Horizontal) {
                // A column starts as wide as its caption (the sort mark's room with it).
                for (int v = 0; v < h->count(); ++v) {
                    const int logical = h->logicalIndex(v);
                    if (h->isSectionHidden(logical) || h->sectionSize(logical) <= 0) continue;
                    const QString text = h->model()->headerData(logical, Qt::Horizontal).toString();
                    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
                    int need = h->fontMetrics().horizontalAdvance(text) + 2 * margin;
                    if (h->isSortIndicatorShown() && h->sortIndicatorSection() == logical)
                        need += h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h) + margin;
                    if (text.isEmpty() || need <= h->sectionSize(logical)) continue;
                    problems << at + QStringLiteral("column \"%1\" is %2 px of %3").arg(text).arg(h->sectionSize(logical)).arg(need);
                }
                continue;
            }
            if (auto* c = qobject_cast<QComboBox*>(w); c && !c->isEditable() && !c->currentText().isEmpty()) {
                // The chosen entry is drawn in the field without an ellipsis.
                QStyleOptionComboBox o;
                o.initFrom(c);
                o.editable = false;
                o.frame = c->hasFrame();
                o.currentText = c->currentText();
                int room = c->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c).width() - 2;
                if (!c->itemIcon(c->currentIndex()).isNull()) room -= c->iconSize().width() + 4;
                if (c->fontMetrics().horizontalAdvance(c->currentText()) > room)
                    problems << at + QStringLiteral("list %1 \"%2\" has %3 px").arg(name, c->currentText()).arg(room);
                continue;
            }
            if (auto* d = qobject_cast<QDateTimeEdit*>(w)) {
                // A date field shows its date whole: as tall as the font's line (descenders
                // and all) and as wide as the date.
                const QLineEdit* e = d->findChild<QLineEdit*>();
                const QRect room = e ? e->contentsRect().marginsRemoved(e->textMargins()) : QRect();
                if (!e || room.height() < e->fontMetrics().height() || room.width() < e->fontMetrics().horizontalAdvance(e->text()))
                    problems << at + QStringLiteral("date field %1 \"%2\" has %3x%4 px of %5x%6").arg(name, d->text())
                                         .arg(room.width()).arg(room.height())
                                         .arg(e ? e->fontMetrics().horizontalAdvance(e->text()) : 0).arg(e ? e->fontMetrics().height() : 0);
                continue;
            }
            if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap() && !l->text().isEmpty() && l->pixmap().isNull()) {
                // A line that wraps is given the height of all its lines.
                const QRect r = l->contentsRect();
                if (l->heightForWidth(l->width()) > l->height() + 1)
                    problems << at + QStringLiteral("%1 \"%2\" shows %3 of its %4 px").arg(name, l->text()).arg(r.height()).arg(l->heightForWidth(l->width()));
            }
            if (auto* l = qobject_cast<QLabel*>(w); l && !l->pixmap().isNull() && !l->accessibleName().isEmpty()) {
                // A banner: its picture whole, its title in the picture whole.
                const QString title = l->accessibleName();
                const QSize picture = l->pixmap().deviceIndependentSize().toSize();
                const QRect room = BannerTextRoom(picture.width(), picture.height());
                const QFont font = BannerFont(QApplication::font(), picture.width(), picture.height(), title);
                const QRect need = QFontMetrics(font).boundingRect(room, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, title);
                const QRect shown = QRect(l->mapTo(Window, QPoint(0, 0)), l->size()).intersected(Window->rect());
                if (shown.width() < picture.width() || need.width() > room.width() || need.height() > room.height())
                    problems << at + QStringLiteral("banner \"%1\" is cut").arg(title);
                ++banners;
            }
        }
    }

    // Opens a window by a command, walks it and closes it.
    void WalkModal(TfMain& Form, QAction* Command, const QString& Where) {
        Form.CheckActionsEnabled();
        if (!Command->isEnabled()) {
            problems << Where + QStringLiteral(": the command is disabled");
            return;
        }
        bool walked = false;
        TAnswerer answer([&](QWidget* w) {
            if (qobject_cast<QMessageBox*>(w)) {
                static_cast<QDialog*>(w)->reject();
                return;
            }
            if (walked) return;
            walked = true;
            Walk(w, Where);
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            else w->close();
        });
        Command->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, 10000);
        if (!walked) problems << Where + QStringLiteral(": no window opened");
    }

    // The question a switch to a language of the other reading direction asks (it takes a
    // restart), in the window's own message box; cancelled, the language stays.
    void WalkRestartQuestion(TfMain& Form) {
        const QString other = IsRightToLeft ? QStringLiteral("English") : QStringLiteral("Arabic");
        QAction* item = nullptr;
        for (QAction* a : Form.miLanguage->actions())
            if (a->data().toString() == other) item = a;
        if (!item) {
            problems << QStringLiteral("no language item %1").arg(other);
            return;
        }
        const auto before = OnPrompt;
        OnPrompt = AskUser;
        bool walked = false;
        TAnswerer answer([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                if (!walked) Walk(box, QStringLiteral("restart question"));
                walked = true;
                box->reject();
            }
        });
        item->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, 10000);
        OnPrompt = before;
        if (!walked) problems << QStringLiteral("restart question: no message box opened");
    }

    void WalkWizard(TfMain& Form, int Drive) {
        bool done = false;
        int last = -1;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            TfRecoveryMaster* w = RecoveryMaster();
            if (!w->isVisible() || w->IsRunning() || done) return;
            const int page = w->ActivePage();
            if (page == last && page != mpChooseDrive) return;
            last = page;
            Walk(w, QStringLiteral("wizard page %1").arg(page));
            if (page == mpFileOptions && w->frmMasterFileOptions) {
                // The date fields name the month in the wizard's language.
                static const QMap<QString, QString> months{{"English", "Jan"}, {"Russian", QString::fromUtf8("янв.")},
                                                           {"Arabic", QString::fromUtf8("يناير")}};
                QDateEdit* from = w->frmMasterFileOptions->dtpFrom;
                from->setDate(QDate(2024, 1, 15));
                const QString language = QString::fromStdString(CurrentLanguage);
                if (!from->text().contains(months.value(language)))
                    problems << QStringLiteral("[%1] the date field shows \"%2\"").arg(language, from->text());
                from->setDate(QDate::currentDate());
            }
            switch (page) {
            case mpWelcome: case mpAnalyseType: case mpFileTypes: case mpFileOptions: case mpReAnalyse:
                w->btnNext->click();
                break;
            case mpChooseDrive:
                ClickDrive(w->frmMasterChooseDrive, Drive);
                if (w->btnNext->isEnabled()) w->btnNext->click();
                break;
            case mpResult:
                // Every found file ticked, then Recover: the destination's page.
                w->frmMasterResult->SelectAll();
                QTimer::singleShot(0, w->btnNext, &QPushButton::click);
                break;
            case mpRecoverType:
                QTimer::singleShot(0, w->btnNext, &QPushButton::click);
                break;
            default:
                if (page == mpSaveOptions && w->frmSaveOptions) {
                    // The free space of the folder is told in the wizard's language.
                    const std::string told = Txt(MasterSaveOptions, 10);
                    const QString shown = w->frmSaveOptions->lblSpaceAvailable->text();
                    if (!shown.startsWith(QString::fromStdString(told.substr(0, told.find("%s")))))
                        problems << QStringLiteral("[%1] space available: \"%2\"").arg(QString::fromStdString(CurrentLanguage), shown);
                }
                done = true;
                QTimer::singleShot(0, w->btnClose, &QPushButton::click);
                break;
            }
        });
        poll.start();
        Form.CheckActionsEnabled();
        Form.actMaster->trigger();
        poll.stop();
        if (last < mpSaveOptions) problems << QStringLiteral("the wizard stopped at page %1").arg(last);
    }

    // The partition-recovery wizard: its welcome, drive and analysis-type pages.
    void WalkPartRecWizard(TfMain& Form) {
        int disk = -1;
        for (int i = 0; i < Drives.Count(); ++i)
            if (Drives.IsPhysical(i) && disk < 0) disk = i;
        bool done = false;
        int last = -1;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            TfPartRecMaster* w = PartRecMaster();
            if (!w->isVisible() || done) return;
            const int page = w->FActivePage;
            if (page == last && page != ppChooseDrive) return;
            last = page;
            Walk(w, QStringLiteral("partition recovery page %1").arg(page));
            if (page == ppWelcome) {
                w->btnNext->click();
            } else if (page == ppChooseDrive) {
                ClickDrive(w->frmMasterChooseDrive, disk);
                if (w->btnNext->isEnabled()) QTimer::singleShot(0, w->btnNext, &QPushButton::click);
            } else {
                done = true;
                QTimer::singleShot(0, w->btnClose, &QPushButton::click);
            }
        });
        poll.start();
        PartRecMode = true;
        Form.CheckActionsEnabled();
        Form.actMaster->trigger();
        PartRecMode = false;
        poll.stop();
        if (last < ppAnalyseType) problems << QStringLiteral("the partition-recovery wizard stopped at page %1").arg(last);
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        InstallHexViewer();
        InstallDiskTools();
        InstallPartRecMaster();
        if (!HaveFatTools()) return;
        // A small FAT volume with a file whose status rows have long values.
        image = work.filePath(QStringLiteral("card.img"));
        QVERIFY(QProcess::execute(QStringLiteral("bash"),
                                  {QStringLiteral("-c"),
                                   QStringLiteral("cd '%1' && truncate -s 8M card.img && mkfs.fat -n PHOTOS card.img >/dev/null && "
                                                  "printf 'holiday notes\\n' > notes.txt && MTOOLS_SKIP_CHECK=1 mcopy -i card.img "
                                                  "notes.txt ::/HOLIDAY-NOTES-FROM-THE-SEASIDE.TXT")
                                       .arg(work.path())}) == 0);
        // A fixed disk of the computer with one FAT16 volume, for the disk commands.
        QVERIFY(QProcess::execute(QStringLiteral("bash"),
                                  {QStringLiteral("-c"),
                                   QStringLiteral("cd '%1/devices' && truncate -s 24M disk0.img && printf 'label: dos\\nstart=2048, "
                                                  "size=20480, type=6\\n' | sfdisk -q disk0.img && mkfs.fat -F 16 --offset 2048 "
                                                  "-n SYSTEM disk0.img 10240 >/dev/null 2>&1 && printf '[sda]\\nkind=disk\\nfile=disk0.img\\n"
                                                  "model=Fixture Disk\\n\\n[sda1]\\nkind=volume\\nparent=sda\\npartition=1\\n"
                                                  "start=2048\\nsize=20480\\n' > devices.ini")
                                       .arg(work.path())}) == 0);
    }

    void everyCaptionFitsOrShowsItsWholeText_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");  // of the main window; invalid: its first size
        for (const char* l : {"English", "Russian", "Arabic"}) {
            QTest::addRow("%s", l) << QString::fromLatin1(l) << QSize();
            QTest::addRow("%s, 1024x768", l) << QString::fromLatin1(l) << QSize(1024, 768);
        }
    }
    void everyCaptionFitsOrShowsItsWholeText() {
        if (image.isEmpty()) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        QFETCH(QString, language);
        QFETCH(QSize, size);
        // The dialogs keep their own sizes: they are walked once per language.
        const bool everything = !size.isValid();
        shotTag = everything ? QStringLiteral("default") : QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        problems.clear();
        banners = 0;
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        Settings.Main.Language = language.toStdString();
        ApplyReadingDirection(Settings.Main.Language);
        {
            auto form = OpenMainForm(size);
            QCOMPARE(QString::fromStdString(CurrentLanguage), language);
            // The list with its columns, as the View menu shows it, a file selected: the status
            // bar describes it.
            const int file = SelectFileInDetails(*form, image, "HOLIDAY-NOTES-FROM-THE-SEASIDE.TXT");
            QVERIFY(file >= 0);
            Walk(form.get(), QStringLiteral("main window"));
            // The analysis panel of the status bar, with its Stop.
            form->frStatusBar->StartAnalyse(0);
            Walk(form.get(), QStringLiteral("main window, analysing"));
            form->frStatusBar->StopAnalyse();

            for (QAction* a : {form->actAbout, form->actCommunity})
                WalkModal(*form, a, a->objectName());
            if (banners != 2) problems << QStringLiteral("%1 of the 2 banners were seen").arg(banners);
            if (everything) {
                WalkModal(*form, form->actProperties, QStringLiteral("properties"));
                WalkModal(*form, form->actHexViewer, QStringLiteral("hex viewer"));
                for (QAction* a : {form->actSettings, form->actFindFile})
                    WalkModal(*form, a, a->objectName());
            }
            // The disk commands on the computer's volume.
            form->RunCommand(QStringLiteral("drive_sda1"));
            QTRY_VERIFY_WITH_TIMEOUT(!IsAnalysing && QApplication::activeModalWidget() == nullptr, 20000);
            if (everything) {
                for (QAction* a : {form->actCreateImage, form->actCreateVirtualPartition, form->actFindPartitions})
                    WalkModal(*form, a, a->objectName());
                HexGoTo()->show();
                Walk(HexGoTo(), QStringLiteral("go to"));
                HexGoTo()->hide();
            }
            WalkWizard(*form, Files.List[size_t(file)].FileInfo.aDriveNumber);
            if (everything) WalkPartRecWizard(*form);
            if (everything) WalkRestartQuestion(*form);
            OnPrompt = nullptr;
        }
        ApplyReadingDirection("English");
        LoadLanguage("English");
        LoadFormTexts("English");
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
