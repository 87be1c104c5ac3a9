// Views of found files of every kind while the card holds one of their requests in the
// kernel: a text, a JPEG, a PDF, a camera RAW photo, a ZIP, a video, a picture over the
// preview's limit, a mail over 16 MiB (its messages and its body read where they lie), a web
// page with pictures, the thumbnails of them all, the hex viewer of a found file and the
// data-stream page of an NTFS file. Run by script_hanging_views.sh, the cards are FUSE file
// systems whose requests of those files hang until released (DAVENSIL_HANGING_CARD, FAT, and
// DAVENSIL_HANGING_NTFS_CARD; DAVENSIL_HANGING_WHOLE_CARD, a copy of the NTFS card, holds
// every request, its boot sector and file records too; the file DAVENSIL_HANGING_CARD_RELEASE
// releases them, and they hang once the file of that name with ".armed" exists). While a request is held the window
// answers: F5 lists the drives anew there and then, another file of the card and a file of
// another drive are previewed, and no message comes of a read left to the card; once the
// card answers nothing of the held file is shown under another's name, and the held file
// shows its own content. A deleted JPEG and a deleted PDF of a FAT32 camera card
// (DAVENSIL_HANGING_FAT32_CARD) are chosen while the card holds their first clusters: the
// window answers and their prognosis shows once the card answers. Cards that answer every read
// slowly (DAVENSIL_DELAYING_CARD, DAVENSIL_DELAYING_FAT16_CARD, DAVENSIL_DELAYING_NTFS_CARD) count
// the reads asked of them: an analysis stopped there asks nothing more. Without the cards the
// test is skipped. (Every window test also fails when anything reads a device on the window's
// thread outside a command the user gave: support/ViewReadsChecked.cpp.)
#include <QtTest>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include <QAbstractEventDispatcher>
#include <QBackingStore>
#include <QEventLoop>
#include <QComboBox>
#include <QDirIterator>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uEngineLock.h"
#include "common/uViewWork.h"
#include "engine/e_uFailures.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uSectorReader.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/MainFormTestSession.h"
#include "mainwindow/uAnalyseProgress.h"
#include "mainwindow/uFileExists.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uChangeFirstCluster.h"
#include "mainwindow/uDeepAnalyseMessage.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uMainActions.h"
#include "mainwindow/uMainDialogs.h"
#include "mainwindow/uHexStreamView.h"
#include "mainwindow/uProperties.h"
#include "mainwindow/uStatusBar.h"
#include "preview/uPreview.h"
#include "preview/uPreviewArchive.h"
#include "preview/uPreviewImage.h"
#include "preview/uPreviewPDF.h"
#include "preview/uPreviewText.h"
#include "preview/uPreview_main.h"
#include "sectortools/uCreateImage.h"
#include "sectortools/uDiskTools.h"
#include "sectortools/uHexView.h"
#include "sectortools/uHexViewer.h"
#include "sectortools/uHexViewerFind.h"
#include "sectortools/uHexViewerSearch.h"
#include "wizard/ClickDrive.h"
#include "wizard/uCheckRecoverType.h"
#include "wizard/uMasterFileOptions.h"
#include "wizard/uMasterFileTypes.h"
#include "wizard/uSaveOptions.h"
#include "sectortools/uDiskSize.h"
#include "wizard/uRecoveryMaster.h"

using namespace mainformtest;

namespace {

int FileNamed(const char* name) {
    for (int i = 0; i < Files.Count(); ++i)
        if (QString::fromStdString(Files.List[size_t(i)].FileInfo.strName).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The thumbnail record of the file of that name.
const TThumbnail& ThumbnailOf(const char* Name) { return Files.List[size_t(FileNamed(Name))].FileInfo.Thumbnail; }

// The card mounted and opened in the window, and its folder of that name shown; the folder's
// node, 0 when it is not there or does not show.
int ShowFolderOfCard(TfMain& Form, const QString& Card, const char* Folder) {
    const int root = MountAndOpen(Form, Card);
    const int node = root ? Child(root, Folder) : 0;
    if (!node) return 0;
    Form.SelectNode(node);
    return QTest::qWaitFor([&] { return Form.SelectedFolder == node; }, 5000) ? node : 0;
}

// The text the pane shows of a plain text file; empty when it shows none.
QString ShownText(TfrPreview_main* host) {
    if (host->IsPreviewBusy() || host->PreviewType() != ptText) return {};
    auto* text = qobject_cast<TfrPreviewText*>(host->Previewer(ptText));
    return text ? text->reMain->toPlainText().left(80) : QString();
}

// Whether a thumbnail of a photo of red noise above and blue noise below (the half-held one,
// the slow card's) shows the whole photo: its lowest rows are blue, never the flat grey a
// decoder leaves where the bytes it was given end.
bool WholePhotoThumbnail(const TThumbnail& t) {
    const QImage picture = QImage::fromData(QByteArray::fromStdString(t.Image.get())).convertToFormat(QImage::Format_RGB32);
    if (picture.height() < 8) return false;
    int64_t red = 0, blue = 0;
    for (int y = picture.height() * 3 / 4; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            red += qRed(picture.pixel(x, y));
            blue += qBlue(picture.pixel(x, y));
        }
    return blue > 2 * red;
}

// What the window shows: a copy of its backing store's picture (null when it has none).
QImage ShownPicture(QWidget& Window) {
    QPaintDevice* device = Window.backingStore() ? Window.backingStore()->paintDevice() : nullptr;
    return device && device->devType() == QInternal::Image ? static_cast<const QImage*>(device)->copy() : QImage();
}

// The window system asking Window to paint all of itself once every widget of it asked to be
// painted anew, as when a window that covered it goes away. Made before the wait it is tried in:
// the application's event filters run newest first, so it sees only the paints the window's
// own widgets get.
class TExposure : public QObject {
public:
    explicit TExposure(QWidget& Window) : FWindow(Window) { qApp->installEventFilter(this); }
    ~TExposure() override { qApp->removeEventFilter(this); }

    // False when the window's widgets painted themselves (the window's thread was not waiting
    // for a device: tried again later); else true, Differs saying how what the window then
    // shows differs from what it showed (empty: not at all, it was painted from what was shown).
    bool Try(QString& Differs) {
        const QImage before = ShownPicture(FWindow);
        FOwnPaints = 0;
        for (QWidget* w : FWindow.findChildren<QWidget*>()) w->update();
        FWindow.update();
        QExposeEvent exposed{QRegion(FWindow.rect())};
        QCoreApplication::sendEvent(FWindow.windowHandle(), &exposed);
        if (FOwnPaints > 0) return false;
        const QImage after = ShownPicture(FWindow);
        Differs.clear();
        if (before.isNull() || after.size() != before.size()) {
            Differs = QStringLiteral("no picture of the same size");
            return true;
        }
        int changed = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y)) ++changed;
        if (changed) Differs = QStringLiteral("%1 pixels of %2 x %3 changed").arg(changed).arg(before.width()).arg(before.height());
        return true;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            if (auto* w = qobject_cast<QWidget*>(o); w && w->window() == &FWindow) ++FOwnPaints;
        return false;
    }

private:
    QWidget& FWindow;
    int FOwnPaints = 0;
};

// Watches, from a thread of its own, the kernel calls the window's thread (the one that makes
// it) is in, as often as it can: every call on a file under Folder it is seen inside (an open,
// a read, a stat, ...) is kept, named by the call's number and the file. A call of the window's
// thread on a card's files waits for the card when it is busy.
class TWindowThreadCalls {
public:
    explicit TWindowThreadCalls(const QString& Folder)
        : FFolder(Folder.toStdString() + "/"), FCalls("/proc/self/task/" + std::to_string(::gettid()) + "/syscall") {
        FMemory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        // A look every half millisecond until the watch is stopped.
        FWatch = std::thread([this] {
            std::unique_lock l(FStopLock);
            while (!FStopped.wait_for(l, std::chrono::microseconds(500), [this] { return FStop; })) {
                l.unlock();
                Look();
                l.lock();
            }
        });
    }
    ~TWindowThreadCalls() {
        {
            std::lock_guard l(FStopLock);
            FStop = true;
        }
        FStopped.notify_all();
        FWatch.join();
        if (FMemory >= 0) ::close(FMemory);
    }
    // The calls seen on the folder's files, once each.
    QStringList Seen() {
        std::lock_guard l(FLock);
        return FSeen;
    }

private:
    void Look() {
        char text[512] = {};
        const int fd = ::open(FCalls.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0 || text[0] < '0' || text[0] > '9') return;  // running, or in no call
        std::istringstream in(std::string(text, size_t(n)));
        long call = -1;
        in >> call;
        std::vector<unsigned long long> args;
        std::string arg;
        while (args.size() < 6 && in >> arg) args.push_back(std::stoull(arg, nullptr, 16));
        if (args.size() < 2) return;
        std::string file;
        switch (call) {
        case SYS_openat: case SYS_newfstatat: case SYS_statx: case SYS_faccessat: file = StringAt(args[1]); break;
        case SYS_open: case SYS_stat: case SYS_lstat: case SYS_statfs: case SYS_access: case SYS_readlink:
            file = StringAt(args[0]);
            break;
        case SYS_read: case SYS_pread64: case SYS_readv: case SYS_preadv: case SYS_preadv2: case SYS_fstat:
        case SYS_ioctl: case SYS_fstatfs: case SYS_getdents64: case SYS_close: case SYS_fsync: case SYS_lseek: {
            char target[4096] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(args[0]);
            const ssize_t got = ::readlink(link.c_str(), target, sizeof target - 1);
            if (got > 0) file.assign(target, size_t(got));
            break;
        }
        default: return;
        }
        if (file.rfind(FFolder, 0) != 0) return;
        const QString seen = QStringLiteral("call %1 on %2").arg(call).arg(QString::fromStdString(file));
        std::lock_guard l(FLock);
        if (!FSeen.contains(seen)) FSeen << seen;
    }
    std::string StringAt(unsigned long long At) const {
        char text[4096] = {};
        if (FMemory < 0 || ::pread(FMemory, text, sizeof text - 1, off_t(At)) <= 0) return {};
        return text;
    }
    const std::string FFolder, FCalls;
    int FMemory = -1;
    std::mutex FStopLock;
    std::condition_variable FStopped;
    bool FStop = false;  // guarded by FStopLock
    std::mutex FLock;
    QStringList FSeen;
    std::thread FWatch;
};

// The files the card and the test tell each other by, beside the release mark the card waits
// for: ".held" while the card holds a request, ".armed" while it holds what it was made to
// hold. None is left from an earlier run.
struct TCardMarks {
    QString Release, Held, Armed;
    explicit TCardMarks(const QString& R) : Release(R), Held(R + QStringLiteral(".held")), Armed(R + QStringLiteral(".armed")) {
        for (const QString& f : {Release, Held, Armed}) QFile::remove(f);
    }
    // From now on the card holds the requests it was made to hold.
    bool Arm() const {
        QFile armed(Armed);
        return armed.open(QIODevice::WriteOnly);
    }
    void Disarm() const { QFile::remove(Armed); }
};

// The read requests a card's fault layer was asked for so far, and those it answered
// (MOUNTPOINT.reads, written by tests/fixtures/bad_sector_fuse.c --reads); -1 each when the
// card keeps no count.
struct TCardReads {
    qint64 Begun = -1, Answered = -1;
};
TCardReads CardReads(const QString& Card) {
    QFile f(QFileInfo(Card).absolutePath() + QStringLiteral(".reads"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> counts = f.readAll().simplified().split(' ');
    if (counts.size() != 2) return {};
    return {counts[0].toLongLong(), counts[1].toLongLong()};
}

// The processor time the calling thread has used so far, in the kernel's clock ticks (user and
// system time of /proc/self/task/<tid>/stat); -1 when it cannot be read.
qint64 ThreadCpuTicks() {
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(::gettid()));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command's name (which may hold spaces) in brackets: utime and stime
    // are the 12th and 13th of them.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

// One thing a user does while the card holds a request, and what shows it was done.
struct TStep {
    std::function<void()> Act;
    std::function<bool()> Done;
};

// Where a run of steps stands: the step at hand, whether its action was posted and whether it ran.
struct TStepsAt {
    size_t At = 0;
    bool Posted = false;
    std::shared_ptr<bool> Acted = std::make_shared<bool>(false);

    // Goes on with Steps as far as they are done: the action of the step at hand is posted as an
    // event of its own (to Context), as a user's click is, never run inside the caller's
    // handler. True once every step is done.
    bool GoOn(const std::vector<TStep>& Steps, QObject* Context) {
        while (At < Steps.size()) {
            if (!Posted) {
                Posted = true;
                QTimer::singleShot(0, Context, [Acted = Acted, Act = Steps[At].Act] {
                    *Acted = true;
                    if (Act) Act();
                });
            }
            if (!*Acted || !Steps[At].Done()) return false;
            ++At;
            Posted = *Acted = false;
        }
        return true;
    }
};

// Runs Steps one after the other from a watch on the window's event loop (the view that
// waits for the card runs one of its own), each once the card holds a request, and releases
// the card after the last; false when they were not all done within the bound. A step's
// action runs as an event of its own, as a user's click does, never inside the watch's
// handler: an action may open a view that waits for the card in a loop of its own (showing
// the pane previews the held file), and a timer does not fire again while its handler runs,
// so the watch would stand still until the card answered, which it does after the last step.
bool RunWhileHeld(const TCardMarks& Marks, const std::vector<TStep>& Steps) {
    TStepsAt steps;
    bool finished = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (finished || !QFile::exists(Marks.Held) || !steps.GoOn(Steps, &watch)) return;
        finished = true;
        QFile answered(Marks.Release);
        if (!answered.open(QIODevice::WriteOnly)) qWarning("cannot release the card");
    });
    watch.start(10);
    const bool ok = QTest::qWaitFor([&] { return finished; }, 600000);
    watch.stop();
    if (!ok) {
        qWarning("step %d of %d was not done while the card held its request", int(steps.At) + 1, int(Steps.size()));
        QFile answered(Marks.Release);
        if (!answered.open(QIODevice::WriteOnly)) qWarning("cannot release the card");
    }
    return ok;
}

// F5 pressed while the card holds a request: the drives are listed anew, there and then or,
// while a read the user left still counts as running, as soon as it has ended (never only once
// the card answers). Refreshed tells that they were.
TStep PressF5(TfMain& Form, bool& Refreshed) {
    auto pressed = std::make_shared<bool>(false);
    TfMain* form = &Form;
    return {[form, pressed] {
                QTest::keyClick(form->FileListFrame->ActiveView(), Qt::Key_F5);
                *pressed = true;
            },
            [form, pressed, &Refreshed] { return Refreshed = *pressed && !form->tmrDevicesAnswer.isActive(); }};
}

// The view a row's held read is made for.
enum TView { vPane, vThumbnails, vHexViewer, vStreams };
// The card a row's file is on: the NTFS one that holds every read waits for the card in the
// view's opening (its drive's and file's information are read beside the window's thread too).
enum TCard { cFAT, cNTFS, cWholeNTFS };
// How a held card's analysis goes: cancelled while held, or run to its end on a slow card.
enum TOpening { wCancel, wSlow };

// A command the user gives on a card that holds its reads, left while it is held.
enum TLeftCommand { lcHexViewer, lcHexFind, lcFileProperties, lcDriveProperties, lcFileBeginning, lcCreateImage, lcRecovery };

// A command the user stops while the card holds or slows its request, and gives again in the
// same dialog once the card answers: a saving from the main window, the wizard's saving, a disk
// image, the hex viewer's search.
enum TAgainCommand { acRecovery, acMaster, acCreateImage, acHexFind };
// How the card meets the stopped command: it holds the request, or answers it slowly.
enum TCardPace { cpHeld, cpSlow };

// A disk image is made of a device: while one lives (and Stands), the card stands in the
// device table of the folder Devices as the file Name there (a mounted image is not imaged
// again). The table is emptied after. Ready tells that it stands.
struct TCardInDeviceTable {
    TCardInDeviceTable(const QString& Devices, const QString& Card, const QString& Name, const QByteArray& Model, bool Stands)
        : Dir(Devices), Link(Dir.filePath(Name)) {
        Ready = !Stands || (QFile::link(Card, Link) && Table("[sdh]\nkind=disk\nfile=" + Name.toUtf8() + "\nmodel=" + Model + "\n"));
    }
    ~TCardInDeviceTable() {
        Table({});
        QFile::remove(Link);
    }
    TCardInDeviceTable(const TCardInDeviceTable&) = delete;
    TCardInDeviceTable& operator=(const TCardInDeviceTable&) = delete;
    bool Ready = false;

private:
    bool Table(const QByteArray& Manifest) const {
        QSaveFile f(Dir.filePath(QStringLiteral("devices.ini")));
        return f.open(QIODevice::WriteOnly) && f.write(Manifest) == Manifest.size() && f.commit();
    }
    QDir Dir;
    QString Link;
};

// Runs Steps one after the other as RunWhileHeld does, from timers that fire wherever the
// window's thread waits: one of the test's own, and one in each window that comes to the front
// (a wait for a device handles only the timers of the window in front). A device wait's window
// that comes is left at once (its Cancel clicked); WaitWindows counts them. False when the
// steps were not all done within two minutes (the windows in front are then closed, and the
// card released).
bool RunInFront(const TCardMarks& Marks, const std::vector<TStep>& Steps, int& WaitWindows) {
    TStepsAt steps;
    std::atomic<bool> late{false};
    // Steps not done within the bound: the card is released (a thread of its own does it: the
    // window's thread may wait for the card with no window in front), and the windows in front
    // are closed, back to the test.
    std::mutex m;
    std::condition_variable over;
    bool finished = false;
    std::thread bound([&] {
        std::unique_lock l(m);
        if (over.wait_for(l, std::chrono::minutes(2), [&] { return finished; })) return;
        late = true;
        QFile answered(Marks.Release);
        if (!answered.open(QIODevice::WriteOnly)) qWarning("cannot release the card");
    });
    const auto poll = [&] {
        if (late) {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
            return;
        }
        steps.GoOn(Steps, qApp);
    };
    std::vector<QPointer<QTimer>> timers;
    struct TFront : QObject {
        std::function<void(QWidget*)> Shown;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (auto* w = qobject_cast<QWidget*>(o); e->type() == QEvent::Show && w && w->isWindow()) Shown(w);
            return false;
        }
    } front;
    front.Shown = [&](QWidget* w) {
        const bool wait = w->objectName() == QLatin1String("fDeviceWait");
        WaitWindows += wait;
        auto* t = new QTimer(w);
        QObject::connect(t, &QTimer::timeout, w, [&poll, w, wait] {
            if (wait && w->isVisible()) QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
            poll();
        });
        t->start(10);
        timers.emplace_back(t);
    };
    qApp->installEventFilter(&front);
    QTimer own;
    QObject::connect(&own, &QTimer::timeout, poll);
    own.start(10);
    const bool ok = QTest::qWaitFor([&] { return steps.At == Steps.size() || (late && !QApplication::activeModalWidget()); }, 300000) && !late;
    {
        std::lock_guard l(m);
        finished = true;
    }
    over.notify_all();
    bound.join();
    own.stop();
    qApp->removeEventFilter(&front);
    for (const QPointer<QTimer>& t : timers) delete t.data();
    if (!ok) qWarning("step %d of %d was not done", int(steps.At) + 1, int(Steps.size()));
    return ok;
}

// A step that walks the wizard on to Page: on each page it comes to, once the wizard is idle
// there with Next enabled, Act is given the page (as an event of its own, as a user's click
// is); done once Page shows with Next enabled.
TStep WalkTo(TfRecoveryMaster* Wizard, int Page, const std::function<void(int)>& Act) {
    auto actedOn = std::make_shared<int>(-1);
    auto acting = std::make_shared<bool>(false);
    return {nullptr, [=] {
                if (!Wizard->isVisible()) return false;
                const int page = Wizard->ActivePage();
                // (The drive page enables Next once a drive is chosen.)
                if (*acting || Wizard->IsRunning() || (!Wizard->btnNext->isEnabled() && page != mpChooseDrive)) return false;
                if (page == Page) return true;
                if (page == *actedOn) return false;
                *actedOn = page;
                *acting = true;
                QTimer::singleShot(0, Wizard, [=] {
                    Act(page);
                    *acting = false;
                });
                return false;
            }};
}

// The question that comes before a deep analysis, answered OK as a user answers it each time
// it comes while the answerer lives (Asked counts the times).
TAnswerer DeepAnalysisAnswered(int& Asked) {
    return TAnswerer([&Asked](QWidget* w) {
        if (auto* asked = qobject_cast<TfDeepAnalyseMessage*>(w)) {
            ++Asked;
            asked->btnOk->click();
        }
    });
}

// Counts, while it lives, the windows a wait for a device puts in front of its own.
struct TWaitWindowsSeen : QObject {
    TWaitWindowsSeen() { qApp->installEventFilter(this); }
    ~TWaitWindowsSeen() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (auto* w = qobject_cast<QWidget*>(o); w && e->type() == QEvent::Show && w->objectName() == QLatin1String("fDeviceWait"))
            ++Count;
        return false;
    }
    int Count = 0;
};

// The files below Folder: each by its path there (in lower case) with its bytes.
QMap<QString, QByteArray> FilesBelow(const QString& Folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        files.insert(QDir(Folder).relativeFilePath(f.fileName()).toLower(), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)"));
    }
    return files;
}

}  // namespace

class TestHangingViews : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    QString other;  // a healthy card: another drive
    bool haveTools = false;

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        InstallHexViewer();  // as the program's start does
        haveTools = Sh(work.path(), QStringLiteral("command -v mkfs.fat && command -v mcopy"));
        if (!haveTools) return;
        other = work.filePath(QStringLiteral("other.img"));
        QVERIFY(Sh(work.path(), QStringLiteral("export MTOOLS_SKIP_CHECK=1; truncate -s 8M other.img && mkfs.fat -n OTHER other.img && "
                                               "printf 'another drive\\n' > NOTE.TXT && mcopy -i other.img NOTE.TXT ::/NOTE.TXT")));
    }

    void init() {
        Settings = TSettings{};
        Settings.Main.Maximize = false;
        Drives.List.clear();
        Files.List.clear();
    }

    void theWindowAnswersWhileAViewReadHangs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("card");
        QTest::newRow("text") << QStringLiteral("HELD.TXT") << int(vPane) << int(cFAT);
        QTest::newRow("JPEG") << QStringLiteral("PHOTO.JPG") << int(vPane) << int(cFAT);
        QTest::newRow("PDF") << QStringLiteral("DOC.PDF") << int(vPane) << int(cFAT);
        QTest::newRow("camera RAW") << QStringLiteral("PHOTO.DNG") << int(vPane) << int(cFAT);
        QTest::newRow("ZIP") << QStringLiteral("ARCH.ZIP") << int(vPane) << int(cFAT);
        QTest::newRow("video") << QStringLiteral("CLIP.AVI") << int(vPane) << int(cFAT);
        QTest::newRow("picture over the preview limit") << QStringLiteral("HUGE.JPG") << int(vPane) << int(cFAT);
        QTest::newRow("mail over 16 MiB") << QStringLiteral("BIG.EML") << int(vPane) << int(cFAT);
        QTest::newRow("web page with pictures") << QStringLiteral("PAGE.HTM") << int(vPane) << int(cFAT);
        QTest::newRow("thumbnails of every kind") << QStringLiteral("BIG.EML") << int(vThumbnails) << int(cFAT);
        // The thumbnails of the file's own folder.
        QTest::newRow("thumbnail of a photo half held") << QStringLiteral("DCIM/HALF.JPG") << int(vThumbnails) << int(cFAT);
        QTest::newRow("hex viewer of a found file") << QStringLiteral("HELD.TXT") << int(vHexViewer) << int(cFAT);
        QTest::newRow("data streams of an NTFS file") << QStringLiteral("STREAM.TXT") << int(vStreams) << int(cNTFS);
        QTest::newRow("hex viewer, every read held") << QStringLiteral("STREAM.TXT") << int(vHexViewer) << int(cWholeNTFS);
        QTest::newRow("properties, every read held") << QStringLiteral("STREAM.TXT") << int(vStreams) << int(cWholeNTFS);
    }

    void theWindowAnswersWhileAViewReadHangs() {
        const QString fatCard = qEnvironmentVariable("DAVENSIL_HANGING_CARD");
        const QString ntfsCard = qEnvironmentVariable("DAVENSIL_HANGING_NTFS_CARD");
        const QString wholeCard = qEnvironmentVariable("DAVENSIL_HANGING_WHOLE_CARD");
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (fatCard.isEmpty() || ntfsCard.isEmpty() || wholeCard.isEmpty() || release.isEmpty())
            QSKIP("run by script_hanging_views.sh on cards that hold reads");
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        QFETCH(QString, name);
        QFETCH(int, view);
        QFETCH(int, card);
        // A file in a folder of the card ("DCIM/HALF.JPG") is shown in that folder.
        const QString folder = name.section(QLatin1Char('/'), 0, -2);
        const bool ownFolder = !folder.isEmpty();
        if (ownFolder) name = name.section(QLatin1Char('/'), -1);
        const bool ntfs = card != cFAT, whole = card == cWholeNTFS;
        const bool thumbnails = view == vThumbnails;
        const TCardMarks marks(release);

        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int otherRoot = MountAndOpen(*form, other);
        QVERIFY(otherRoot);
        const int cardRoot = MountAndOpen(*form, card == cFAT ? fatCard : whole ? wholeCard : ntfsCard);
        QVERIFY(cardRoot);
        form->SelectNode(cardRoot);
        QTRY_VERIFY(form->SelectedFolder == cardRoot);
        form->actView[vsDetails]->trigger();
        if (!form->blnPreview) form->actPreview->trigger();
        TfrFileList* fl = form->FileListFrame;
        TfrPreview_main* host = form->frPreview->findChild<TfrPreview*>()->frPreview_main;
        const char* noteName = ntfs ? "N.TXT" : "A.TXT";
        const QString noteText = ntfs ? QStringLiteral("note of the ntfs card") : QStringLiteral("first note");
        const int file = FileNamed(name.toLatin1().constData());
        QVERIFY(file >= 0 && FileNamed(noteName) >= 0 && FileNamed("NOTE.TXT") >= 0);
        // The header size of a picture over the limit, as the pane hears it.
        QSize headerSize;
        const auto heard = host->OnImageReceived;
        host->OnImageReceived = [&headerSize, heard](const QImage& Image, const QSize& Size) {
            headerSize = Size;
            if (heard) heard(Image, Size);
        };

        // The hex viewer and the properties of the file, opened as the user opens them (they
        // wait in a window of their own): the file is selected first, and its pane shown.
        const auto selectHeldFile = [&] {
            fl->SelectItem(file);
            return QTest::qWaitFor([&] { return host->PreviewedFile.FileIndex == file && !host->IsPreviewBusy(); }, 60000);
        };
        const auto openLater = [&](QAction* Action) {
            TfMain* f = form.get();
            QTimer::singleShot(0, f, [f, Action] {
                f->CheckActionsEnabled();
                Action->trigger();
            });
        };
        TfHexViewer* hex = HexViewerWindow();
        // The viewer and the properties wait in a loop of their own: what they show is looked at
        // from a timer that runs inside that loop, and the window closed there once it shows.
        const auto seenInside = [](const std::function<bool()>& Shown, const std::function<void()>& Close) {
            bool seen = false;
            QTimer poll;
            poll.setInterval(20);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (seen || !Shown()) return;
                seen = true;
                Close();
            });
            poll.start();
            return QTest::qWaitFor([&] { return seen; }, 60000);
        };
        // The properties' streams page, and on it the stream "note", chosen as a user chooses
        // them; true once the stream is chosen.
        const auto pickStream = [] {
            TfProperties* d = fProperties();
            if (!d->isVisible()) return false;
            if (d->pcMain->currentIndex() != TfProperties::tsADS) d->pcMain->setCurrentIndex(TfProperties::tsADS);
            if (!d->lvADS->currentItem())
                for (int i = 0; i < d->lvADS->topLevelItemCount(); ++i)
                    if (d->lvADS->topLevelItem(i)->text(1) == QStringLiteral("note")) d->lvADS->setCurrentItem(d->lvADS->topLevelItem(i));
            return d->lvADS->currentItem() != nullptr;
        };
        const auto streamShown = [&](const QString& Text) { return pickStream() && fProperties()->ADSViewer->LineText(0).contains(Text); };
        // The stream is chosen in the dialog's own loop, once its list is there: only then
        // is its data read (and held by the card).
        QTimer picker;
        picker.setInterval(10);
        QObject::connect(&picker, &QTimer::timeout, [&] {
            if (pickStream()) picker.stop();
        });
        if (view == vHexViewer || view == vStreams) {
            // The pane is hidden meanwhile: the viewer's read is the one the card holds.
            form->actPreview->trigger();
            QTRY_VERIFY(!form->blnPreview);
            fl->SelectItem(file);
            QTRY_VERIFY(fl->GetSelected() == file);
            form->CheckActionsEnabled();
            QVERIFY(form->actHexViewer->isEnabled() && form->actProperties->isEnabled());
        }

        // From now on the card holds the file's requests.
        QVERIFY(marks.Arm());
        std::vector<TStep> steps;
        // The file's own folder, and its thumbnail: never a picture of part of the file.
        const int shownFolder = ownFolder ? Child(cardRoot, folder.toStdString()) : cardRoot;
        QVERIFY(shownFolder);
        const auto thumbnail = [file]() -> const TThumbnail& { return Files.List[size_t(file)].FileInfo.Thumbnail; };
        const auto notAnswering = [&] {
            return thumbnail().Received && thumbnail().Image.empty() &&
                   QString::fromStdString(thumbnail().Text) == QStringLiteral("Not answering");
        };
        int requestsOut = 0;
        bool partial = false;
        QTimer partialWatch;
        QObject::connect(&partialWatch, &QTimer::timeout, [&] {
            if (ownFolder && !Files.IsWrongNumber(file) && !thumbnail().Image.empty() && !WholePhotoThumbnail(thumbnail()))
                partial = true;
        });
        partialWatch.start(5);
        // On the card that holds every read the viewer or the properties wait for it in a loop
        // of their own before they show: meanwhile the pane is shown again, and once they show
        // (the card answered) they are closed.
        bool closed = false, paneDue = false, refreshedFirst = false;
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (view == vHexViewer && hex->isVisible()) hex->reject();
            else if (view == vStreams && fProperties()->isVisible()) fProperties()->btnCancel->click();
            else return;
            closed = true;
        });
        switch (whole ? -1 : view) {
        case -1:
            openLater(view == vHexViewer ? form->actHexViewer : form->actProperties);
            closer.start();
            // The pane is shown again and is due to read the held file as F5 is pressed: F5
            // ends there and then, and the pane reads once it has.
            steps.push_back({[&] {
                                 form->actPreview->trigger();
                                 paneDue = host->tmrPreview.isActive();
                                 while (host->tmrPreview.isActive() && host->tmrPreview.remainingTime() > 0) {
                                 }
                                 QTest::keyClick(fl->ActiveView(), Qt::Key_F5);
                                 refreshedFirst = !form->tmrDevicesAnswer.isActive();
                             },
                             [&] { return form->blnPreview && refreshedFirst; }});
            break;
        case vThumbnails:
            if (ownFolder) {
                // The file's folder in the thumbnails view: the photo is given up as not answering,
                // never drawn from the half that came; F5 asks for it again (another request
                // of it goes to the card, which holds it too).
                form->SelectNode(shownFolder);
                QTRY_VERIFY(form->SelectedFolder == shownFolder);
                steps.push_back({nullptr, notAnswering});
                steps.push_back({[&] {
                                     requestsOut = HungReads();
                                     QTest::keyClick(fl->ActiveView(), Qt::Key_F5);
                                 },
                                 [&] { return HungReads() > requestsOut; }});
            }
            form->actView[vsThumbnails]->trigger();
            break;
        case vPane: fl->SelectItem(file); break;
        case vHexViewer:
            // The viewer shows what it has not read yet as bytes still to come (never as
            // unreadable ones), says in its status bar that they are being read, and closes.
            openLater(form->actHexViewer);
            steps.push_back({nullptr, [&] {
                                 if (!hex->isVisible()) return false;
                                 const QString line = hex->HexViewer->LineText(0);
                                 auto* status = hex->findChild<QLabel*>(QStringLiteral("lblReadError"));
                                 return line.contains(QStringLiteral("\u00B7\u00B7 \u00B7\u00B7")) && !line.contains(QStringLiteral("??")) &&
                                        status && status->isVisibleTo(hex) && status->text().startsWith(QStringLiteral("Reading:"));
                             }});
            steps.push_back({[&] {
                                 hex->reject();
                                 form->actPreview->trigger();
                             },
                             [&] { return !hex->isVisible() && form->blnPreview; }});
            break;
        case vStreams:
            // The page shows the stream's bytes not read yet as zeros, and closes.
            openLater(form->actProperties);
            picker.start();
            steps.push_back({nullptr, [&] { return streamShown(QStringLiteral("00 00 00 00")); }});
            steps.push_back({[&] {
                                 fProperties()->btnCancel->click();
                                 form->actPreview->trigger();
                             },
                             [&] { return !fProperties()->isVisible() && form->blnPreview; }});
            break;
        }
        // While the card holds the request: F5 lists the drives anew there and then, another
        // file of the card and a file of another drive are previewed.
        bool refreshed = false;
        const int note = FileNamed(noteName);
        steps.push_back(PressF5(*form, refreshed));
        // (With the thumbnails of every kind held the card has no requests to spare: the note
        // is then said to be on a card that does not answer.)
        // (On the card that holds every read the note waits as the held file does: not asked.)
        if (!whole && !ownFolder)
            steps.push_back({[&] { fl->SelectItem(note); },
                             [&] {
                                 if (!thumbnails) return ShownText(host).startsWith(noteText);
                                 const bool previewed = ShownText(host).startsWith(noteText) ||
                                                        (host->PreviewedFile.FileIndex == note && !host->IsPreviewBusy() &&
                                                         host->PreviewedFile.Unanswered);
                                 return previewed && Files.List[size_t(note)].FileInfo.Thumbnail.Received;
                             }});
        steps.push_back({[&] { form->SelectNode(otherRoot); }, [&] { return form->SelectedFolder == otherRoot; }});
        steps.push_back({nullptr, [&] {
                             // The view of the other drive may still be filling: selected again until it is.
                             if (fl->GetSelected() != FileNamed("NOTE.TXT")) fl->SelectItem(FileNamed("NOTE.TXT"));
                             return ShownText(host).startsWith(QStringLiteral("another drive"));
                         }});
        QVERIFY2(RunWhileHeld(marks, steps), "the window did not answer while the card held the request");
        QVERIFY(refreshed);
        if (whole) QVERIFY(paneDue && refreshedFirst);
        if (whole) {
            QTRY_VERIFY_WITH_TIMEOUT(closed, 120000);
            closer.stop();
        }

        // The card answered: the answer goes nowhere.
        QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!host->IsPreviewBusy(), 60000);
        QCOMPARE(host->PreviewedFile.FileIndex, FileNamed("NOTE.TXT"));
        QVERIFY2(ShownText(host).startsWith(QStringLiteral("another drive")), qPrintable(ShownText(host)));
        marks.Disarm();
        form->actView[vsDetails]->trigger();

        // The held file shows its own content.
        form->SelectNode(shownFolder);
        QTRY_VERIFY(form->SelectedFolder == shownFolder);
        if (thumbnails && ownFolder) {
            // The card answered again: the photo given up is asked for again, and its cell
            // fills in with the whole photo.
            form->actView[vsThumbnails]->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(!thumbnail().Image.empty(), 120000);
            QVERIFY2(WholePhotoThumbnail(thumbnail()), "the photo's thumbnail is not the whole photo");
            QVERIFY(thumbnail().Text.empty() && !thumbnail().Broken);
            form->actView[vsDetails]->trigger();
        }
        partialWatch.stop();
        QVERIFY2(!partial, "a thumbnail was drawn from part of the photo");
        if (thumbnails && !ownFolder) {
            // Every thumbnail of the card comes: a picture or text of its own, or one marked as
            // not answering (never left looking like one still to come).
            form->actView[vsThumbnails]->trigger();
            const char* kinds[] = {"HELD.TXT", "PHOTO.JPG", "DOC.PDF", "PHOTO.DNG", "ARCH.ZIP", "CLIP.AVI", "BIG.EML"};
            const auto came = [&kinds] {
                for (const char* n : kinds)
                    if (!Files.List[size_t(FileNamed(n))].FileInfo.Thumbnail.Received) return false;
                return true;
            };
            QTRY_VERIFY_WITH_TIMEOUT(came(), 120000);
            for (const char* n : kinds) {
                const TThumbnail& t = Files.List[size_t(FileNamed(n))].FileInfo.Thumbnail;
                QVERIFY2(!t.Image.empty() || !t.Text.empty(), n);
            }
            form->actView[vsDetails]->trigger();
        }
        if (name == QLatin1String("HUGE.JPG")) headerSize = QSize();
        QVERIFY(selectHeldFile());
        switch (view) {
        case vPane: {
            const auto shows = [&] {
                if (host->IsPreviewBusy() || host->PreviewedFile.FileIndex != file) return false;
                if (name == QLatin1String("HELD.TXT")) return ShownText(host).startsWith(QStringLiteral("held text of the card"));
                if (name == QLatin1String("PHOTO.JPG") || name == QLatin1String("PHOTO.DNG")) {
                    auto* image = qobject_cast<TfrPreviewImage*>(host->Previewer(ptImage));
                    return host->PreviewType() == ptImage && image && !image->Picture().isNull();
                }
                if (name == QLatin1String("DOC.PDF")) {
                    auto* pdf = qobject_cast<TfrPreviewPDF*>(host->Previewer(ptPDF));
                    return host->PreviewType() == ptPDF && pdf && pdf->PageCount() == 1;
                }
                if (name == QLatin1String("ARCH.ZIP")) {
                    auto* zip = qobject_cast<TfrPreviewArchive*>(host->Previewer(ptArchive));
                    return host->PreviewType() == ptArchive && zip && zip->ArchiveFiles.size() == 2;
                }
                if (name == QLatin1String("CLIP.AVI")) return host->PreviewType() == ptMultimedia;
                if (name == QLatin1String("HUGE.JPG")) return headerSize == QSize(640, 480);
                if (name == QLatin1String("BIG.EML")) return host->PreviewType() == ptMail;
                return host->PreviewType() == ptHtml;
            };
            QTRY_VERIFY_WITH_TIMEOUT(shows(), 60000);
            break;
        }
        case vThumbnails: break;
        case vHexViewer:
            openLater(form->actHexViewer);
            QVERIFY(seenInside([&] { return hex->isVisible() && hex->HexViewer->LineText(0).contains(ntfs ? QStringLiteral("the file of the")
                                                                                                         : QStringLiteral("held text of the")); },
                               [&] { hex->reject(); }));
            QTRY_VERIFY(!hex->isVisible());
            break;
        case vStreams:
            openLater(form->actProperties);
            QVERIFY(seenInside([&] { return streamShown(QStringLiteral("stream line of t")); }, [&] { fProperties()->btnCancel->click(); }));
            QTRY_VERIFY(!fProperties()->isVisible());
            break;
        }
        host->OnImageReceived = heard;
        // A read left to the card is no failure: no message came of it.
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
    }

    void choosingADeletedFileLeavesTheWindowFree_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("way");
        const struct {
            const char* Kind;
            const char* Folder;
            const char* Name;
        } files[] = {{"JPEG", "DCIM", "?MG_0010.JPG"}, {"PDF", "DOCS", "?OC_0011.PDF"}};
        const char* ways[] = {"by click", "by Home", "by arriving in its folder"};
        for (const auto& f : files)
            for (int w = 0; w < 3; ++w)
                QTest::addRow("deleted %s on FAT32, %s", f.Kind, ways[w]) << QString::fromLatin1(f.Folder) << QString::fromLatin1(f.Name) << w;
    }

    // A deleted file of a FAT32 camera card chosen while the card holds the sector its first
    // cluster begins with (the one its prognosis reads, DAVENSIL_HANGING_FAT32_CARD): by a
    // click on its row, by Home from the row below it, or by arriving in its folder, whose
    // first row it is. The window answers meanwhile and F5 runs; the prognosis is read beside
    // the window's thread and shows, in the information panel or the list's column, once the
    // card answers.
    void choosingADeletedFileLeavesTheWindowFree() {
        const QString card = qEnvironmentVariable("DAVENSIL_HANGING_FAT32_CARD");
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (card.isEmpty() || release.isEmpty()) QSKIP("run by script_hanging_views.sh on a card that holds reads");
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(int, way);
        enum { wClick, wHome, wArrive };
        const TCardMarks marks(release);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int otherRoot = MountAndOpen(*form, other);
        QVERIFY(otherRoot);
        const int cardRoot = MountAndOpen(*form, card);
        QVERIFY(cardRoot);
        const int node = Child(cardRoot, folder.toStdString());
        QVERIFY(node);
        form->actView[vsDetails]->trigger();
        if (!form->blnPreview) form->actPreview->trigger();
        TfrFileList* fl = form->FileListFrame;
        TfrPreview_main* host = form->frPreview->findChild<TfrPreview*>()->frPreview_main;
        const int file = FileNamed(name.toLatin1().constData());
        QVERIFY(file >= 0 && Files.List[size_t(file)].FileInfo.blnDeleted);
        QCOMPARE(Files.List[size_t(file)].FileInfo.intPrognosis, 3);
        const auto rowOf = [fl](int f) {
            for (size_t r = 0; r < fl->ShownItems.size(); ++r)
                if (fl->ShownItems[r].FileNumber == f) return int(r);
            return -1;
        };
        // The prognosis the panel shows of the file; "-" while it describes another.
        TfrStatusBar* panel = form->frStatusBar;
        const auto panelPrognosis = [&] {
            const std::string caption = Txt(panel->Texts, 25);
            if (panel->StatusItems.empty() || panel->StatusItems[0].sCaption != Files.List[size_t(file)].FileInfo.strName)
                return QStringLiteral("-");
            for (const TStatusItem& i : panel->StatusItems)
                if (i.sCaption == caption) return QString::fromStdString(i.sValue);
            return QStringLiteral("-");
        };
        const auto listPrognosis = [&] {
            const int r = rowOf(file);
            return r < 0 ? QStringLiteral("-") : fl->Model()->data(fl->Model()->index(r, fcolPrognosis)).toString();
        };
        const QString good = QString::fromStdString(Txt(e_Files, 3));
        // From now on the card holds the sector the file's first cluster begins with (its
        // row reads it as soon as the row shows).
        QVERIFY(marks.Arm());
        if (way == wArrive) {
            form->SelectNode(cardRoot);
            QTRY_VERIFY(form->SelectedFolder == cardRoot);
        } else {
            form->SelectNode(node);
            QTRY_VERIFY(form->SelectedFolder == node && rowOf(file) == 0);
            if (way == wHome) {
                // The note below it is chosen first. (Its preview is not waited for here: the
                // test's own wait would stand below the wait for the card of the file's row.)
                int note = -1;
                for (const TShownItem& i : fl->ShownItems)
                    if (QString::fromStdString(Files.List[size_t(i.FileNumber)].FileInfo.strName)
                            .compare(QLatin1String("ZZNOTE.TXT"), Qt::CaseInsensitive) == 0)
                        note = i.FileNumber;
                QVERIFY(note >= 0);
                fl->SelectItem(note);
                QVERIFY(fl->GetSelected() == note);
                fl->ActiveView()->setFocus();
            }
        }
        // The user chooses the file.
        switch (way) {
        case wClick: {
            QAbstractItemView* view = fl->ActiveView();
            const QRect at = view->visualRect(fl->Model()->index(rowOf(file), 0));
            QVERIFY(at.isValid());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
            break;
        }
        case wHome: QTest::keyClick(fl->ActiveView(), Qt::Key_Home); break;
        default: form->SelectNode(node); break;
        }
        // While it is held: the file is chosen and its prognosis waits for the card (blank in
        // the panel or the column), the pane has begun what it shows (as a user sees it begin
        // before the next key), and F5 lists the drives anew there and then.
        bool refreshed = false;
        const std::vector<TStep> steps = {
            {nullptr,
             [&] {
                 if (host->tmrPreview.isActive()) return false;
                 if (way == wArrive) return form->SelectedFolder == node && rowOf(file) == 0 && listPrognosis().isEmpty();
                 return fl->GetSelected() == file && host->PreviewedFile.FileIndex == file && panelPrognosis().isEmpty();
             }},
            PressF5(*form, refreshed),
            {nullptr, [&] { return Files.List[size_t(file)].FileInfo.intPrognosis == 3; }},
        };
        QVERIFY2(RunWhileHeld(marks, steps), "the window did not answer while the card held the file's first cluster");
        QVERIFY(refreshed);
        // The card answered: the prognosis shows where the file is described, by itself.
        if (way == wArrive) QTRY_COMPARE_WITH_TIMEOUT(listPrognosis(), good, 60000);
        else QTRY_COMPARE_WITH_TIMEOUT(panelPrognosis(), good, 60000);
        QCOMPARE(Files.List[size_t(file)].FileInfo.intPrognosis, 2);
        QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0, 120000);
        marks.Disarm();
        // A read left to the card is no failure: no message came of it.
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
    }

    // A deleted photo of the FAT32 camera card chosen while the card has its bound of requests
    // out and answers none (a deleted PDF chosen again and again while the card holds its
    // first cluster): the pane says the card is not answering (the panel, that the picture
    // cannot be shown, its prognosis blank). Once the card answers, the pane, the picture's
    // size and the prognosis come by themselves, without F5.
    void aFileChosenWhileTheCardWasBusyComesWhenItAnswers() {
        const QString card = qEnvironmentVariable("DAVENSIL_HANGING_FAT32_CARD");
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (card.isEmpty() || release.isEmpty()) QSKIP("run by script_hanging_views.sh on a card that holds reads");
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        const TCardMarks marks(release);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int cardRoot = MountAndOpen(*form, card);
        QVERIFY(cardRoot);
        const int dcim = Child(cardRoot, "DCIM"), docs = Child(cardRoot, "DOCS");
        QVERIFY(dcim && docs);
        form->actView[vsDetails]->trigger();
        if (!form->blnPreview) form->actPreview->trigger();
        TfrFileList* fl = form->FileListFrame;
        TfrPreview_main* host = form->frPreview->findChild<TfrPreview*>()->frPreview_main;
        TfrStatusBar* panel = form->frStatusBar;
        form->SelectNode(docs);
        QTRY_VERIFY(form->SelectedFolder == docs);
        const int photo = FileNamed("?MG_0010.JPG"), pdf = FileNamed("?OC_0011.PDF");
        // The note beside the PDF, once the folder's rows show.
        int note = -1;
        QTRY_VERIFY([&] {
            for (const TShownItem& i : fl->ShownItems)
                if (QString::fromStdString(Files.List[size_t(i.FileNumber)].FileInfo.strName).compare(QLatin1String("ZZNOTE.TXT"), Qt::CaseInsensitive) == 0)
                    note = i.FileNumber;
            return note >= 0;
        }());
        QVERIFY(photo >= 0 && pdf >= 0);
        const std::string drive = Drives.List[size_t(Files.List[size_t(pdf)].FileInfo.aDriveNumber)].Drive;
        // What the panel shows of the photo; "-" while it describes another file.
        const auto panelRow = [&](int Caption) {
            if (panel->StatusItems.empty() || panel->StatusItems[0].sCaption != Files.List[size_t(photo)].FileInfo.strName)
                return QStringLiteral("-");
            for (const TStatusItem& i : panel->StatusItems)
                if (i.sCaption == Txt(panel->Texts, size_t(Caption))) return QString::fromStdString(i.sValue);
            return QStringLiteral("-");
        };
        const auto panelPrognosis = [&] { return panelRow(25); };
        const auto panelPictureSize = [&] { return panelRow(35); };
        const auto photoShown = [&] {
            auto* image = qobject_cast<TfrPreviewImage*>(host->Previewer(ptImage));
            return !host->IsPreviewBusy() && host->PreviewedFile.FileIndex == photo && host->PreviewType() == ptImage && image &&
                   !image->Picture().isNull();
        };
        QVERIFY(marks.Arm());
        // The PDF and the note beside it, chosen in turn until the card has its bound of
        // requests out: each time the PDF is chosen the pane asks for its first cluster again.
        // (The PDF is left once a request more is out, the note once it shows.)
        bool choosing = false;
        int out = 0;
        const std::vector<TStep> steps = {
            {[&] { fl->SelectItem(pdf); },
             [&] {
                 const int now = RequestsOutOn(drive);
                 // (The note's read counts while it is out; it comes back.)
                 const bool noteRead = host->IsPreviewBusy() && host->PreviewedFile.FileIndex == note;
                 if (now >= kMaxHungReads && !noteRead) return true;
                 const bool onPdf = fl->GetSelected() == pdf;
                 if (!choosing && (onPdf ? now > out : !host->IsPreviewBusy() && host->PreviewedFile.FileIndex == note)) {
                     out = now;
                     choosing = true;
                     QTimer::singleShot(0, fl, [&, onPdf] {
                         fl->SelectItem(onPdf ? note : pdf);
                         choosing = false;
                     });
                 }
                 return false;
             }},
            {[&] { form->SelectNode(dcim); }, [&] { return form->SelectedFolder == dcim; }},
            {[&] { fl->SelectItem(photo); },
             [&] {
                 // The folder's rows may still be coming: the photo is chosen again until it is.
                 if (fl->GetSelected() != photo) {
                     fl->SelectItem(photo);
                     return false;
                 }
                 return host->PreviewedFile.FileIndex == photo && !host->IsPreviewBusy() && host->PreviewedFile.Unanswered;
             }},
        };
        QVERIFY2(RunWhileHeld(marks, steps), "the photo was not chosen while the card had its bound of requests out");
        // The card answered: the photo, its size and its prognosis come, without F5.
        QTRY_VERIFY_WITH_TIMEOUT(photoShown(), 120000);
        QTRY_COMPARE_WITH_TIMEOUT(panelPictureSize(), QStringLiteral("64 x 48"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(panelPrognosis(), QString::fromStdString(Txt(e_Files, 3)), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0, 120000);
        marks.Disarm();
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
    }

    // Thumbnails of a folder where the card holds some pictures' reads: the good ones come
    // without waiting for the held ones, which are then given up beside them and marked as
    // not answering (never left looking like thumbnails still to come); once the card answers
    // again they are asked for again and come.
    void heldPicturesHoldNoOtherThumbnail() {
        const QString card = qEnvironmentVariable("DAVENSIL_HANGING_CARD");
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (card.isEmpty() || release.isEmpty()) QSKIP("run by script_hanging_views.sh on a card that holds reads");
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        const TCardMarks marks(release);
        auto form = OpenMainForm();
        const int otherRoot = MountAndOpen(*form, other);
        QVERIFY(otherRoot);
        const int pics = ShowFolderOfCard(*form, card, "PICS");
        QVERIFY(pics);
        if (!form->blnPreview) form->actPreview->trigger();
        TfrFileList* fl = form->FileListFrame;
        TfrPreview_main* host = form->frPreview->findChild<TfrPreview*>()->frPreview_main;
        const char* goodNames[] = {"1GOOD.BMP", "3GOOD.BMP", "6GOOD.BMP"};
        const char* heldNames[] = {"2HUNG.BMP", "4HUNG.BMP", "5HUNG.BMP"};
        const auto& thumbnail = ThumbnailOf;
        for (const char* n : goodNames) QVERIFY2(FileNamed(n) >= 0, n);
        for (const char* n : heldNames) QVERIFY2(FileNamed(n) >= 0, n);
        QVERIFY(marks.Arm());
        form->actView[vsThumbnails]->trigger();

        // While the card holds a picture's request: every good picture comes while no held
        // one has been given up yet; F5 lists the drives anew there and then, a good picture
        // and a file of another drive are previewed; the held ones are given up, each
        // marked as not answering (never left looking like thumbnails still to come).
        bool refreshed = false, heldWhileGoodCame = true, goodShown = false, otherShown = false;
        const int good = FileNamed("3GOOD.BMP");
        const std::vector<TStep> steps = {
            {nullptr,
             [&] {
                 for (const char* n : goodNames)
                     if (!thumbnail(n).Received) return false;
                 for (const char* n : heldNames)
                     if (thumbnail(n).Received) heldWhileGoodCame = false;
                 return true;
             }},
            PressF5(*form, refreshed),
            {[&] { fl->SelectItem(good); },
             [&] {
                 if (host->PreviewedFile.FileIndex != good || host->IsPreviewBusy()) return false;
                 goodShown = !host->PreviewedFile.Unanswered;
                 return true;
             }},
            {nullptr,
             [&] {
                 for (const char* n : heldNames)
                     if (!thumbnail(n).Received) return false;
                 return true;
             }},
            {[&] { form->SelectNode(otherRoot); }, [&] { return form->SelectedFolder == otherRoot; }},
            {nullptr,
             [&] {
                 // The view of the other drive may still be filling: selected again until it is.
                 const int note = FileNamed("NOTE.TXT");
                 if (fl->GetSelected() != note) fl->SelectItem(note);
                 otherShown = ShownText(host).startsWith(QStringLiteral("another drive"));
                 return otherShown || (host->PreviewedFile.FileIndex == note && !host->IsPreviewBusy() &&
                                       host->PreviewedFile.Unanswered);
             }},
        };
        QVERIFY2(RunWhileHeld(marks, steps), "the window did not answer while the card held the request");
        QVERIFY2(heldWhileGoodCame, "a good thumbnail waited for a held one");
        QVERIFY(refreshed);
        // The reads left to the card count against it alone: the files of a healthy drive are
        // read meanwhile. (A good file of the card is read, or, with the card at its bound of
        // requests out, said to be on a card that does not answer.)
        Q_UNUSED(goodShown);
        QVERIFY2(otherShown, "a file of a healthy drive was not read while the card held pictures");
        for (const char* n : goodNames) QVERIFY2(!thumbnail(n).Broken && !thumbnail(n).Image.empty(), n);
        for (const char* n : heldNames) {
            QVERIFY2(thumbnail(n).Broken && thumbnail(n).Image.empty(), n);
            // Given up because the card did not answer, and marked so.
            QCOMPARE(QString::fromStdString(thumbnail(n).Text), QStringLiteral("Not answering"));
        }
        // The card answered: nothing of the held pictures is shown under another file.
        QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0, 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!host->IsPreviewBusy(), 60000);
        QCOMPARE(host->PreviewedFile.FileIndex, FileNamed("NOTE.TXT"));
        QVERIFY2(ShownText(host).isEmpty() || ShownText(host).startsWith(QStringLiteral("another drive")), qPrintable(ShownText(host)));
        for (const char* n : heldNames) {
            QVERIFY2(thumbnail(n).Broken && thumbnail(n).Image.empty(), n);
            // Given up because the card did not answer, and marked so.
            QCOMPARE(QString::fromStdString(thumbnail(n).Text), QStringLiteral("Not answering"));
        }
        for (const char* n : goodNames) QVERIFY2(!thumbnail(n).Broken && !thumbnail(n).Image.empty(), n);
        marks.Disarm();
        // The card answered again: the pictures given up are asked for again, and their cells
        // fill in with their own pictures.
        form->SelectNode(pics);
        QTRY_VERIFY(form->SelectedFolder == pics);
        const auto cameAgain = [&] {
            for (const char* n : heldNames)
                if (!thumbnail(n).Received || thumbnail(n).Image.empty()) return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(cameAgain(), 120000);
        for (const char* n : heldNames) QVERIFY2(!thumbnail(n).Broken && thumbnail(n).Text.empty(), n);
        form->actView[vsDetails]->trigger();
    }

    // Thumbnails of a folder of photos on a slow card, which answers every read after 2.5 to
    // 3 s, one after the other (DAVENSIL_SLOW_CARD), while the pane shows one of them: a
    // request waits behind the others out longer than the bound of a card that does not
    // answer, though the card answers all the while. Every photo's cell fills in with the
    // whole photo; none is given up as not answering.
    void aSlowCardsThumbnailsAllCome() {
        const QString card = qEnvironmentVariable("DAVENSIL_SLOW_CARD");
        if (card.isEmpty()) QSKIP("run by script_hanging_views.sh on a card that answers slowly");
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        auto form = OpenMainForm();
        QVERIFY(ShowFolderOfCard(*form, card, "PHOTOS"));
        // The window's thread makes no call on the card's files: the card answers one request
        // at a time, and any call of it waits behind the reads out.
        TWindowThreadCalls calls(QFileInfo(card).absolutePath());
        if (!form->blnPreview) form->actPreview->trigger();
        const char* names[] = {"SLOW1.JPG", "SLOW2.JPG", "SLOW3.JPG", "SLOW4.JPG"};
        for (const char* n : names) QVERIFY2(FileNamed(n) >= 0, n);
        const auto& thumbnail = ThumbnailOf;
        // A cell given up as not answering, ever, is seen.
        QStringList given;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (const char* n : names)
                if (thumbnail(n).Unanswered && !given.contains(QLatin1String(n))) given << QLatin1String(n);
        });
        watch.start(20);
        form->actView[vsThumbnails]->trigger();
        form->FileListFrame->SelectItem(FileNamed("SLOW3.JPG"));
        const auto came = [&] {
            for (const char* n : names)
                if (!thumbnail(n).Received || thumbnail(n).Unanswered) return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(came() || !given.isEmpty(), 600000);
        watch.stop();
        QVERIFY2(given.isEmpty(), qPrintable(QStringLiteral("given up as not answering: ") + given.join(QLatin1Char(' '))));
        QVERIFY2(calls.Seen().isEmpty(), qPrintable(calls.Seen().join(QLatin1Char('\n'))));
        for (const char* n : names) {
            const TThumbnail& t = thumbnail(n);
            QVERIFY2(!t.Broken && !t.Image.empty() && t.Text.empty(), n);
            QVERIFY2(WholePhotoThumbnail(t), n);
        }
        form->actView[vsDetails]->trigger();
    }

    // A card opened while it holds every read (its boot sector, its FAT or its MFT: FAT32,
    // DAVENSIL_HANGING_TABLES_CARD, and NTFS, DAVENSIL_HANGING_WHOLE_CARD), or while it answers
    // every read in 1 to 3 seconds (DAVENSIL_DELAYING_CARD): the analysis waits for the card beside
    // the window's thread, which handles meanwhile the progress window's events (its timer
    // ticks, it paints, its Cancel is clicked) while the card holds a request, and the main
    // window, exposed meanwhile, shows what it showed (never its views of the half-made
    // analysis, never blank patches). Cancel ends the
    // analysis while the card still holds its request, as stopped, with no message but the
    // question whether to stop; once the card answers, the drive is analysed again (Reopen).
    // The slow card's analysis runs to its end.
    void openingAHeldCardLeavesTheWindowFree_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("way");
        QTest::newRow("FAT32, every read held, Cancel") << QStringLiteral("DAVENSIL_HANGING_TABLES_CARD") << QStringLiteral("A.TXT") << int(wCancel);
        QTest::newRow("NTFS, every read held, Cancel") << QStringLiteral("DAVENSIL_HANGING_WHOLE_CARD") << QStringLiteral("N.TXT") << int(wCancel);
        QTest::newRow("FAT32, every read in 1-3 s") << QStringLiteral("DAVENSIL_DELAYING_CARD") << QStringLiteral("A.TXT") << int(wSlow);
    }

    void openingAHeldCardLeavesTheWindowFree() {
        QFETCH(QString, card);
        QFETCH(QString, note);
        QFETCH(int, way);
        card = qEnvironmentVariable(card.toLatin1().constData());
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (card.isEmpty() || release.isEmpty()) QSKIP("run by script_hanging_views.sh on cards that hold reads");
        const TCardMarks marks(release);
        // While the card holds a request (or delays one): the window's thread waits for it.
        const QString delaying = release + QStringLiteral(".delaying");
        const auto cardHolds = [&] { return way == wSlow ? QFile::exists(delaying) : QFile::exists(marks.Held) && !QFile::exists(release); };
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int root = MountImage(*form, card);
        QVERIFY(root);
        QVERIFY(Folders.NodeCanBeAnalysed(root));
        // The window's thread makes no call on the card's files (an open too waits for a card
        // that answers one request at a time).
        TWindowThreadCalls calls(QFileInfo(card).absolutePath());
        // What the window does while the card holds a request, seen from a timer of the progress
        // window: it ticks, the window paints, and (held) its Cancel is clicked as a user clicks it.
        // The main window, exposed while the card holds, shows what it showed.
        TfAnalyseProgress* progress = AnalyseProgressWindow();
        int ticksWhileHeld = 0, paintsWhileHeld = 0;
        bool cancelled = false, endedWhileHeld = false, exposed = false;
        QString exposedDiffers;
        TExposure exposure(*form);
        QTimer tick(progress);
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (!progress->Running() || !cardHolds()) return;
            ++ticksWhileHeld;
            progress->update();
            if (!exposed) exposed = exposure.Try(exposedDiffers);
            if (way == wCancel && !cancelled && ticksWhileHeld >= 5 && paintsWhileHeld > 0 && exposed) {
                cancelled = true;
                QTest::mouseClick(progress->btnCancel, Qt::LeftButton);
            }
        });
        tick.start();
        struct TPaints : QObject {
            std::function<void()> Painted;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) Painted();
                return false;
            }
        } paints;
        paints.Painted = [&] {
            if (progress->Running() && cardHolds()) ++paintsWhileHeld;
        };
        progress->installEventFilter(&paints);
        QVERIFY(marks.Arm());
        // The user opens the card's drive.
        form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(root));
        if (way == wCancel) {
            QTRY_VERIFY_WITH_TIMEOUT(cancelled && !IsAnalysing && !form->IsAnalyseProgressShowing(), 120000);
            // It ended while the card still held its request: the read was left to the card.
            endedWhileHeld = cardHolds();
        } else {
            QVERIFY(WaitForAnalysis(*form, root, 600000));
        }
        tick.stop();
        progress->removeEventFilter(&paints);
        QVERIFY2(ticksWhileHeld >= 3, qPrintable(QString::number(ticksWhileHeld)));
        QVERIFY2(paintsWhileHeld > 0, "the progress window did not paint while the card held a request");
        QVERIFY2(exposed, "the main window was not exposed while the window's thread waited for the card");
        QVERIFY2(exposedDiffers.isEmpty(), qPrintable(QStringLiteral("the exposed main window did not show what it showed: ") + exposedDiffers));
        if (way == wCancel) {
            QVERIFY2(endedWhileHeld, "the analysis ended only once the card answered");
            // Only the question whether to stop was asked: a read left to the card is no failure.
            QCOMPARE(prompts, QStringList{QString::fromStdString(Txt(e_Message, 4))});
            prompts.clear();
            // The card answers: the request left to it comes back to nobody, and the drive
            // is analysed when opened again.
            QFile answered(release);
            QVERIFY(answered.open(QIODevice::WriteOnly));
            answered.close();
            QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0, 120000);
            marks.Disarm();
            // The user opens it again (Reopen on its node).
            form->SelectNode(root);
            QTRY_VERIFY(form->SelectedFolder == root);
            form->CheckActionsEnabled();
            QVERIFY(form->acttvFoldersReopen->isEnabled());
            form->acttvFoldersReopen->trigger();
            QVERIFY(WaitForAnalysis(*form, root));
        }
        QVERIFY2(FileNamed(note.toLatin1().constData()) >= 0, qPrintable(note));
        marks.Disarm();
        QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0, 120000);
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
        QVERIFY2(calls.Seen().isEmpty(), qPrintable(calls.Seen().join(QLatin1Char('\n'))));
    }

    // The analysis of a card that answers every read slowly (FAT32 in 1 to 3 s,
    // DAVENSIL_DELAYING_CARD; FAT16 and NTFS in 0.3 to 0.8 s, DAVENSIL_DELAYING_FAT16_CARD and
    // DAVENSIL_DELAYING_NTFS_CARD; each counts the reads asked of it), stopped as a user stops
    // it: Cancel in the progress window while the card is asked for a read, and OK to the
    // question whether to stop once the card answered that read. While the question is open
    // the window's thread waits idle (its processor time grows by far less than the time the
    // question stays open, the main window resized meanwhile); once it is answered the card is
    // asked nothing more, and the progress window closes while the card would still answer
    // slowly. The drive then says that its analysis was stopped, and opening it again analyses it.
    // A deep analysis of the drive's results folder (its progress in the status bar), of the
    // slow FAT32 card and of one that holds every read once armed
    // (DAVENSIL_HANGING_TABLES_CARD), is stopped through the status bar's Stop while the card
    // is asked for a read: the question comes at once, before the card answers that read, no
    // window of the wait comes meanwhile, and once it is answered (the held card's read left
    // to it) the card is asked nothing more; opening the results folder again searches the card.
    void aStoppedAnalysisAsksTheCardNothingMore_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("readsBefore");  // reads the analysis asked for before Cancel
        QTest::addColumn<bool>("deep");        // a deep analysis, stopped through the status bar
        QTest::addColumn<bool>("held");        // the card holds every read (else answers slowly)
        QTest::newRow("FAT32, while its tables are read") << QStringLiteral("DAVENSIL_DELAYING_CARD") << QStringLiteral("A.TXT") << 2 << false << false;
        QTest::newRow("FAT16, while its folders are read") << QStringLiteral("DAVENSIL_DELAYING_FAT16_CARD") << QStringLiteral("A.TXT") << 12 << false << false;
        QTest::newRow("NTFS, while its records are read") << QStringLiteral("DAVENSIL_DELAYING_NTFS_CARD") << QStringLiteral("N.TXT") << 3 << false << false;
        QTest::newRow("FAT32 deep analysis, every read in 1-3 s") << QStringLiteral("DAVENSIL_DELAYING_CARD") << QStringLiteral("A.TXT") << 2 << true << false;
        QTest::newRow("FAT32 deep analysis, every read held") << QStringLiteral("DAVENSIL_HANGING_TABLES_CARD") << QStringLiteral("A.TXT") << 0 << true << true;
    }

    void aStoppedAnalysisAsksTheCardNothingMore() {
        QFETCH(QString, card);
        QFETCH(QString, note);
        QFETCH(int, readsBefore);
        QFETCH(bool, deep);
        QFETCH(bool, held);
        card = qEnvironmentVariable(card.toLatin1().constData());
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (card.isEmpty() || release.isEmpty()) QSKIP("run by script_hanging_views.sh on cards that answer slowly");
        QVERIFY2(CardReads(card).Begun >= 0, "the card keeps no count of its reads");
        const TCardMarks marks(release);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        // The question whether to stop is the program's own box, answered by the test's click.
        const std::string stopText = Txt(e_Message, 4);
        OnPrompt = [&](TPromptKind Kind, TPromptButtons Buttons, const std::string& Caption, const std::string& Text) {
            prompts << QString::fromStdString(Text);
            return Text == stopText ? AskUser(Kind, Buttons, Caption, Text) : TPromptResult::Ok;
        };
        int deepAsked = 0;
        const TAnswerer deepOk = DeepAnalysisAnswered(deepAsked);
        TWaitWindowsSeen waitWindows;
        const int root = MountImage(*form, card);
        QVERIFY(root);
        QVERIFY(Folders.NodeCanBeAnalysed(root));
        const int drive = Files.List[size_t(FT().Data(root))].FileInfo.aDriveNumber;
        // A deep analysis searches the drive's results folder, the drive analysed first (the
        // card answering at once then).
        int node = root;
        if (deep) {
            QVERIFY(OpenNode(*form, root));
            node = Child(root, "$ " + Txt(e_General, 18));
            QVERIFY(node && Folders.NodeCanBeAnalysed(node));
        }
        TfAnalyseProgress* progress = AnalyseProgressWindow();
        // Cancel (the status bar's Stop) is clicked once the analysis has asked the card for a
        // few reads and a read is out (the timers of the window in front tick while the window's
        // thread waits for the card: the progress window's, the status bar's Stop's).
        QAbstractButton* stop = deep ? static_cast<QAbstractButton*>(form->frStatusBar->tbStop) : progress->btnCancel;
        const qint64 armedAt = CardReads(card).Begun;
        bool cancelled = false;
        TCardReads atClick, atQuestion;
        QTimer cancel(stop);
        cancel.setInterval(10);
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            const TCardReads r = CardReads(card);
            const bool running = deep ? IsAnalysing && stop->isVisible() : progress->Running();
            if (cancelled || !running || r.Begun < armedAt + readsBefore || r.Answered >= r.Begun) return;
            cancelled = true;
            atClick = r;
            QTest::mouseClick(stop, Qt::LeftButton);
        });
        // The question, seen as it comes: a timer of its own ticks while it is open. Over its
        // first 50 ticks the processor time of the window's thread is taken; then, once the card
        // answered the read that was out (one that holds it, at once), OK is clicked, the reads
        // asked so far taken.
        constexpr int kTicks = 50;
        int ticks = 0;
        qint64 cpuFirst = -1, cpuLast = -1, begunAtStop = -1, begunAtClose = -1;
        QElapsedTimer wall;
        qint64 wallMs = -1;
        bool stopped = false;
        struct TFront : QObject {
            std::function<void(QWidget*, QEvent*)> Seen;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) Seen(w, e);
                return false;
            }
        } front;
        front.Seen = [&](QWidget* w, QEvent* e) {
            if (w == progress && e->type() == QEvent::Hide && begunAtClose < 0) begunAtClose = CardReads(card).Begun;
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || e->type() != QEvent::Show || box->text() != QString::fromStdString(stopText)) return;
            if (atQuestion.Begun < 0) atQuestion = CardReads(card);
            auto* tick = new QTimer(box);
            tick->setInterval(10);
            QObject::connect(tick, &QTimer::timeout, box, [&, box] {
                if (stopped) return;
                if (ticks == 0) {
                    // The user drags the main window's frame meanwhile: its views lay themselves
                    // out anew, after the wait.
                    form->resize(form->size() + QSize(40, 30));
                    cpuFirst = ThreadCpuTicks();
                    wall.start();
                }
                if (++ticks == kTicks) {
                    cpuLast = ThreadCpuTicks();
                    wallMs = wall.elapsed();
                }
                const TCardReads r = CardReads(card);
                if (ticks < kTicks || (!held && (r.Answered < r.Begun || HungReads() > 0))) return;
                stopped = true;
                begunAtStop = r.Begun;
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            tick->start();
        };
        qApp->installEventFilter(&front);
        QVERIFY(marks.Arm());
        // The user opens the card's drive (its results folder).
        cancel.start();
        form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(node));
        QTRY_VERIFY_WITH_TIMEOUT(stopped && !IsAnalysing && !form->IsAnalyseProgressShowing(), 180000);
        cancel.stop();
        // The window's thread is idle again, and the card has answered what it was asked (the
        // held card once it answers).
        QVERIFY(RunQueuedCalls());
        if (held) {
            QFile answered(release);
            QVERIFY(answered.open(QIODevice::WriteOnly));
        }
        QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0 && CardReads(card).Answered >= CardReads(card).Begun, 120000);
        QVERIFY(RunQueuedCalls());
        qApp->removeEventFilter(&front);
        const TCardReads after = CardReads(card);
        // The question came at once: before the card answered the read that was out.
        QVERIFY2(atQuestion.Begun == atClick.Begun && atQuestion.Answered == atClick.Answered,
                 qPrintable(QStringLiteral("reads at the click: %1 asked, %2 answered; at the question: %3, %4")
                                .arg(atClick.Begun).arg(atClick.Answered).arg(atQuestion.Begun).arg(atQuestion.Answered)));
        QCOMPARE(waitWindows.Count, 0);
        qInfo("reads: armed at %lld, stopped at %lld, window closed at %lld, after %lld; question: %lld ticks of processor time in %lld ms",
              armedAt, begunAtStop, begunAtClose, after.Begun, cpuLast - cpuFirst, wallMs);
        // The question waited idle: the thread's processor time grew by far less than the time
        // the question was open.
        const qint64 tickMs = 1000 / sysconf(_SC_CLK_TCK);
        QVERIFY(cpuFirst >= 0 && cpuLast >= 0 && wallMs > 0);
        QVERIFY2((cpuLast - cpuFirst) * tickMs * 5 < wallMs,
                 qPrintable(QStringLiteral("the window's thread used %1 ms of processor time in the %2 ms the question was open")
                                .arg((cpuLast - cpuFirst) * tickMs)
                                .arg(wallMs)));
        // Once stopped, the analysis asked the card nothing more: the window closed without a
        // read more, and nothing was asked after it either.
        if (!deep) QCOMPARE(begunAtClose, begunAtStop);
        QCOMPARE(after.Begun, begunAtStop);
        QCOMPARE(prompts, QStringList{QString::fromStdString(stopText)});
        prompts.clear();
        if (deep) {
            // Nothing was searched to its end (nor found): opening the results folder again
            // searches the card, which answers at once by then.
            QVERIFY(Drives.List[size_t(drive)].DeepAnalysed != aiFull);
            marks.Disarm();
            QVERIFY(Folders.NodeCanBeAnalysed(node));
            QVERIFY(OpenNode(*form, node, 300000));
            QCOMPARE(Drives.List[size_t(drive)].DeepAnalysed, aiFull);
            QCOMPARE(deepAsked, 2);
            QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
            return;
        }

        // The drive says that its analysis was stopped (its node is left closed), and opening it
        // again analyses it, the card answering at once by then.
        const QModelIndex at = form->FolderTreeModel->IndexOfNode(root);
        QVERIFY(!form->tvFolders->isExpanded(at));
        form->SelectNode(root);
        QTRY_VERIFY(form->SelectedFolder == root);
        QLabel* said = form->frStatusBar->lblWideInfo;
        const QString stoppedText = QString::fromStdString(Txt(StatusBar, 42));
        QVERIFY(!stoppedText.isEmpty());
        QTRY_VERIFY2(said->isVisibleTo(form->frStatusBar) && said->text() == stoppedText, qPrintable(said->text()));
        QVERIFY2(said->heightForWidth(said->width()) <= said->height(), "the word of the stop does not fit its place");
        marks.Disarm();
        QVERIFY(OpenNode(*form, root));
        QVERIFY2(FileNamed(note.toLatin1().constData()) >= 0, qPrintable(note));
        QVERIFY(form->tvFolders->isExpanded(form->FolderTreeModel->IndexOfNode(root)));
        form->SelectNode(Folders.GetRootGroupNode(ndPhysicalDrives));
        form->SelectNode(root);
        QTRY_VERIFY(form->SelectedFolder == root);
        QTRY_VERIFY(said->text() != stoppedText);
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
    }

    // The card taken out while it is analysed (the copy of the camera card that answers every
    // read in 1 to 3 s once armed, DAVENSIL_DELAYING_CARD, whose reads fail with ENODEV once
    // "<release>.gone" exists), by the analysis that opening its drive starts and by a deep
    // analysis of its results folder: the analysis ends at once, asking the card nothing more
    // (none of its sectors one by one), and says once that the drive is gone, nothing of its
    // sectors; no window of a wait comes meanwhile. The drive (its results folder) shows that
    // it was not analysed, and once the card is back, opening it again analyses it.
    void aCardGoneDuringAnAnalysisIsSaidOnce_data() {
        QTest::addColumn<bool>("deep");
        QTest::newRow("the analysis of its drive") << false;
        QTest::newRow("a deep analysis") << true;
    }

    void aCardGoneDuringAnAnalysisIsSaidOnce() {
        QFETCH(bool, deep);
        const QString card = qEnvironmentVariable("DAVENSIL_DELAYING_CARD");
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (card.isEmpty() || release.isEmpty()) QSKIP("run by script_hanging_views.sh on a card that can be taken out");
        const TCardMarks marks(release);
        const QString gone = release + QStringLiteral(".gone");
        QFile::remove(gone);
        const std::shared_ptr<void> putBack(nullptr, [gone](void*) { QFile::remove(gone); });
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        int deepAsked = 0;
        const TAnswerer deepOk = DeepAnalysisAnswered(deepAsked);
        TWaitWindowsSeen waitWindows;
        const int root = MountImage(*form, card);
        QVERIFY(root);
        const int drive = Files.List[size_t(FT().Data(root))].FileInfo.aDriveNumber;
        int node = root;
        if (deep) {
            QVERIFY(OpenNode(*form, root));
            node = Child(root, "$ " + Txt(e_General, 18));
            QVERIFY(node);
        }
        QVERIFY(Folders.NodeCanBeAnalysed(node));
        // Once the analysis has asked the card for a few reads and one is out, the card is
        // taken out (from a thread of its own: whatever the window's thread waits for).
        const qint64 armedAt = CardReads(card).Begun;
        QVERIFY(armedAt >= 0);
        std::atomic<qint64> begunAtGone{-1};
        std::atomic<bool> over{false};
        std::thread taker([&] {
            while (!over) {
                const TCardReads r = CardReads(card);
                if (r.Begun >= armedAt + 3 && r.Answered < r.Begun) {
                    QFile taken(gone);
                    if (!taken.open(QIODevice::WriteOnly)) qWarning("cannot take the card out");
                    begunAtGone = r.Begun;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const std::shared_ptr<void> joined(nullptr, [&](void*) {
            over = true;
            taker.join();
        });
        QVERIFY(marks.Arm());
        form->tvFolders->expand(form->FolderTreeModel->IndexOfNode(node));
        QTRY_VERIFY_WITH_TIMEOUT(begunAtGone >= 0 && !IsAnalysing && !form->IsAnalyseProgressShowing(), 180000);
        QVERIFY(RunQueuedCalls());
        // The card was asked nothing after the read that failed (the read out when it was taken
        // out, or the one asked just after).
        const qint64 after = CardReads(card).Begun;
        QVERIFY2(after <= begunAtGone + 1, qPrintable(QStringLiteral("%1 reads asked once the card was out").arg(after - begunAtGone)));
        QCOMPARE(waitWindows.Count, 0);
        // Said once that the drive is gone, and nothing else.
        QCOMPARE(prompts, QStringList{QString::fromStdString(DriveGoneText(card.toStdString()))});
        prompts.clear();
        // The drive (its results folder) was not analysed: opening it analyses it.
        QVERIFY(Folders.NodeCanBeAnalysed(node));
        if (deep) QCOMPARE(Drives.List[size_t(drive)].DeepAnalysed, aiNone);
        else QCOMPARE(Drives.List[size_t(drive)].Analysed, aiNone);
        QVERIFY(FileNamed("A.TXT") < 0 || deep);
        // The card is back, answering at once: the user opens it again.
        QFile::remove(gone);
        marks.Disarm();
        QVERIFY(OpenNode(*form, node, 300000));
        if (deep) QCOMPARE(Drives.List[size_t(drive)].DeepAnalysed, aiFull);
        QVERIFY(FileNamed("A.TXT") >= 0);
        QCOMPARE(deepAsked, deep ? 2 : 0);
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
    }

    // The program started with a card that holds every read as its argument ("dsk_file PATH"):
    // the mounting waits for the card with no window in front, and the window answers: a small
    // window of the wait comes to the front, its timers tick and it paints, and its Cancel ends
    // the wait while the card still holds, with nothing said of the read the user left and no
    // drive added. Once the card answers it is mounted and analysed as any card.
    void startingWithAHeldCardLeavesTheWindowFree() {
        const QString card = qEnvironmentVariable("DAVENSIL_HANGING_TABLES_CARD");
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (card.isEmpty() || release.isEmpty()) QSKIP("run by script_hanging_views.sh on cards that hold reads");
        const TCardMarks marks(release);
        const auto cardHolds = [&] { return QFile::exists(marks.Held) && !QFile::exists(release); };
        // The wait's window, seen as it comes: a timer of its own ticks, it paints, and once it
        // did both while the card held, its Cancel is clicked as a user clicks it.
        int waitWindows = 0, ticksWhileHeld = 0, paintsWhileHeld = 0;
        bool cancelled = false;
        struct TWatch : QObject {
            std::function<void(QWidget*, QEvent*)> Seen;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow() && w->objectName() == QLatin1String("fDeviceWait"))
                    Seen(w, e);
                return false;
            }
        } watch;
        watch.Seen = [&](QWidget* w, QEvent* e) {
            if (e->type() == QEvent::Paint && cardHolds()) ++paintsWhileHeld;
            if (e->type() != QEvent::Show) return;
            ++waitWindows;
            auto* tick = new QTimer(w);
            tick->setInterval(10);
            QObject::connect(tick, &QTimer::timeout, w, [&, w] {
                if (!cardHolds()) return;
                ++ticksWhileHeld;
                w->update();
                if (!cancelled && ticksWhileHeld >= 5 && paintsWhileHeld > 0) {
                    cancelled = true;
                    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
                }
            });
            tick->start();
        };
        qApp->installEventFilter(&watch);
        // The program's start: its window, its argument, the card holding every read.
        auto form = NewMainForm();
        InstallRecoveryMaster();
        form->StartCommand = QStringLiteral("dsk_file ") + card;
        form->HasStartCommand = true;
        QStringList prompts;
        OnPrompt = [&prompts](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts << QString::fromStdString(text);
            return TPromptResult::Ok;
        };
        QVERIFY(marks.Arm());
        form->show();
        QTRY_VERIFY_WITH_TIMEOUT(cancelled && !QApplication::activeModalWidget() && form->AutoplayLetter.isEmpty() &&
                                     !form->tmrAutoPlay.isActive(),
                                 120000);
        // It ended while the card still held its request: the read was left to the card.
        const bool endedWhileHeld = cardHolds();
        QVERIFY(RunQueuedCalls());
        qApp->removeEventFilter(&watch);
        QVERIFY2(endedWhileHeld, "the start's wait ended only once the card answered");
        QVERIFY2(ticksWhileHeld >= 3, qPrintable(QString::number(ticksWhileHeld)));
        QVERIFY2(paintsWhileHeld > 0, "the wait's window did not paint while the card held a request");
        // One Cancel leaves the command: its further reads of the card ask the user nothing.
        QCOMPARE(waitWindows, 1);
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
        for (const TDriveInfo& d : Drives.List) QVERIFY(d.Drive != card.toStdString());
        // The card answers: it is mounted and analysed as any card.
        QFile answered(release);
        QVERIFY(answered.open(QIODevice::WriteOnly));
        answered.close();
        QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0, 120000);
        marks.Disarm();
        // The window's thread goes idle, as it does before the user's next command: the
        // command that was cancelled is over.
        {
            QEventLoop idle;
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &idle,
                             &QEventLoop::quit);
            QTimer bound;
            bound.setSingleShot(true);
            bool idled = true;
            QObject::connect(&bound, &QTimer::timeout, &idle, [&] {
                idled = false;
                idle.quit();
            });
            bound.start(120000);
            idle.exec();
            QVERIFY2(idled, "the window's thread never went idle");
        }
        const int root = MountAndOpen(*form, card);
        QVERIFY(root);
        QVERIFY(FileNamed("A.TXT") >= 0);
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
    }

    // Commands the user gives on an analysed card that then holds every read (a copy of the
    // FAT32 camera card, DAVENSIL_HANGING_TABLES_CARD), left while the card holds their request:
    // from the wait's own window (its Cancel), or from the command's own Cancel or Stop. A read
    // the user left is no failure: no message comes of it (but the question whether to stop),
    // the command ends while the card still holds, no window of it stays, and once the card
    // answers the command reads the card again.
    void aCommandLeftWhileTheCardHoldsSaysNothing_data() {
        QTest::addColumn<int>("command");
        QTest::newRow("hex viewer of a file") << int(lcHexViewer);
        QTest::newRow("hex viewer's search") << int(lcHexFind);
        QTest::newRow("properties of a file") << int(lcFileProperties);
        QTest::newRow("properties of the drive") << int(lcDriveProperties);
        QTest::newRow("beginning of a deleted file") << int(lcFileBeginning);
        QTest::newRow("disk image of the drive") << int(lcCreateImage);
        QTest::newRow("saving a file to a folder") << int(lcRecovery);
    }

    void aCommandLeftWhileTheCardHoldsSaysNothing() {
        const QString card = qEnvironmentVariable("DAVENSIL_HANGING_TABLES_CARD");
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (card.isEmpty() || release.isEmpty()) QSKIP("run by script_hanging_views.sh on cards that hold reads");
        QFETCH(int, command);
        InstallDiskTools();  // as the program's start does
        const TCardMarks marks(release);
        const auto cardHolds = [&] { return QFile::exists(marks.Held) && !QFile::exists(release); };
        // A disk image is made of a device: the card stands in the device table too, while
        // this row runs.
        const TCardInDeviceTable device(work.filePath(QStringLiteral("devices")), card, QStringLiteral("held.img"), "Held Card",
                                        command == lcCreateImage);
        QVERIFY(device.Ready);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int root = MountAndOpen(*form, card);
        QVERIFY(root);
        const int dcim = Child(root, "DCIM");
        QVERIFY(dcim);
        form->actView[vsDetails]->trigger();
        TfrFileList* fl = form->FileListFrame;
        TfrPreview* pane = form->frPreview->findChild<TfrPreview*>();
        TfrPreview_main* host = pane->frPreview_main;
        const bool deleted = command == lcFileBeginning;
        // The file the command is given: the note in the root, or the deleted photo in DCIM,
        // previewed (its pane offers the beginning-of-file dialog).
        if (deleted != form->blnPreview) form->actPreview->trigger();
        const int folder = deleted ? dcim : root;
        form->SelectNode(folder);
        QTRY_VERIFY(form->SelectedFolder == folder);
        const int file = FileNamed(deleted ? "?MG_0010.JPG" : "A.TXT");
        QVERIFY(file >= 0);
        if (command != lcDriveProperties) {
            fl->SelectItem(file);
            QTRY_VERIFY(fl->GetSelected() == file);
        }
        if (deleted) QTRY_VERIFY_WITH_TIMEOUT(host->PreviewedFile.FileIndex == file && !host->IsPreviewBusy(), 60000);
        if (command == lcCreateImage) {
            // The card's disk chosen in the list of drives (the list may still be filling: it
            // is chosen again until it is).
            form->SelectNode(Folders.GetRootGroupNode(ndPhysicalDrives));
            QTRY_COMPARE(form->ViewCategory, vcDrives);
            const auto chosen = [&] {
                for (int i = 0; i < Drives.Count(); ++i) {
                    if (!QString::fromStdString(Drives.List[size_t(i)].Drive).endsWith(QLatin1String("/held.img"))) continue;
                    fl->SelectDrive(i);
                    if (form->SelectedRow() >= 0 && form->SelectedRow() == FT().Data(Folders.GetDriveRootNode(i))) return true;
                }
                return false;
            };
            QTRY_VERIFY(chosen());
        }
        const QString out = work.filePath(QStringLiteral("left-%1").arg(command));
        QVERIFY(QDir().mkpath(out));
        Settings.Master_Recovery.Path = out.toStdString();
        const QString image = QDir(out).filePath(QStringLiteral("card.dsk"));
        const QString stop = QString::fromStdString(Txt(e_Message, 4));
        const int64_t firstCluster = Files.List[size_t(file)].FileInfo.FirstCluster;

        TfHexViewer* hex = HexViewerWindow();
        TfHexViewerSearch* search = HexViewerSearch();
        TfProperties* properties = fProperties();
        TfChangeFirstCluster* beginning = fChangeFirstCluster();
        TfCreateImage* imaging = CreateImageDialog();
        TfRecoveryMaster* wizard = RecoveryMaster();
        // The command as the user gives it; Returned once it is over.
        bool returned = false;
        const auto give = [&]() -> TStep {
            QAction* action = command == lcHexViewer || command == lcHexFind ? form->actHexViewer
                              : command == lcFileProperties                   ? form->actProperties
                              : command == lcDriveProperties                  ? form->acttvFoldersProperties
                              : command == lcFileBeginning                    ? pane->actChangeFirstCluster
                              : command == lcCreateImage                      ? form->actCreateImage
                                                                              : form->actRecovery;
            QWidget* window = command == lcHexViewer || command == lcHexFind ? static_cast<QWidget*>(hex)
                              : command == lcFileProperties || command == lcDriveProperties ? static_cast<QWidget*>(properties)
                              : command == lcFileBeginning                                  ? static_cast<QWidget*>(beginning)
                              : command == lcCreateImage                                    ? static_cast<QWidget*>(imaging)
                                                                                            : static_cast<QWidget*>(wizard);
            return {[&, action] {
                        returned = false;
                        form->CheckActionsEnabled();
                        QVERIFY(action->isEnabled());
                        action->trigger();
                        returned = true;
                    },
                    [window] { return window->isVisible(); }};
        };
        QString account;  // the saving's account
        // The note as the saving wrote it in the folder; empty while it is not there.
        const auto savedNote = [&] {
            const QStringList names = QDir(out).entryList({QStringLiteral("a.txt")}, QDir::Files);
            return names.isEmpty() ? QString() : QDir(out).filePath(names.first());
        };
        // The steps of the command, the card holding (Held) or answering.
        const auto steps = [&](bool Held) {
            std::vector<TStep> s{give()};
            switch (command) {
            case lcHexViewer: s.push_back({[&] { hex->reject(); }, [&] { return !hex->isVisible(); }}); break;
            case lcHexFind:
                // A text the note does not hold ("first note" is found once the card answers).
                s.push_back({[&, Held] {
                                 hex->actFind->trigger();
                                 hex->frmFind->cmbText->setEditText(Held ? QStringLiteral("nowhere") : QStringLiteral("note"));
                                 hex->frmFind->btnFind->click();
                             },
                             [&, Held] {
                                 return Held ? search->isVisible() && cardHolds()
                                             : !search->isVisible() && (hex->HexViewer->SelLength() > 0 || !prompts.isEmpty());
                             }});
                if (Held) s.push_back({[&] { search->btnCancel->click(); }, [&] { return !search->isVisible(); }});
                s.push_back({[&] { hex->reject(); }, [&] { return !hex->isVisible(); }});
                break;
            case lcFileProperties:
            case lcDriveProperties:
                s.push_back({[&] { properties->btnCancel->click(); }, [&] { return !properties->isVisible(); }});
                break;
            case lcFileBeginning:
                // Another candidate is chosen, then the dialog is cancelled.
                s.push_back({[&] { beginning->lbClusters->setCurrentRow((beginning->lbClusters->currentRow() + 1) % beginning->lbClusters->count()); },
                             [] { return true; }});
                s.push_back({[&] { beginning->btnCancel->click(); }, [&] { return !beginning->isVisible(); }});
                break;
            case lcCreateImage:
                s.push_back({[&, Held] {
                                 imaging->edPath->setText(Held ? image : QDir(out).filePath(QStringLiteral("again.dsk")));
                                 imaging->btnSave->click();
                             },
                             [&, Held] { return Held ? imaging->IsSaving() && cardHolds() : !imaging->IsSaving(); }});
                if (Held) s.push_back({[&] { imaging->btnClose->click(); }, [&] { return !imaging->IsSaving(); }});
                s.push_back({[&] { imaging->btnClose->click(); }, [&] { return !imaging->isVisible(); }});
                break;
            case lcRecovery:
                s.push_back({nullptr, [&] { return wizard->ActivePage() == mpRecoverType && wizard->btnNext->isEnabled(); }});
                s.push_back({[&] { wizard->btnNext->click(); },
                             [&] { return wizard->ActivePage() == mpSaveOptions && wizard->btnNext->isEnabled(); }});
                s.push_back({[&] { wizard->btnNext->click(); },
                             [&, Held] { return Held ? wizard->ActivePage() == mpSaveProgress && cardHolds() : wizard->ActivePage() == mpFinish; }});
                if (Held) s.push_back({[&] { wizard->btnNext->click(); }, [&] { return wizard->ActivePage() == mpFinish; }});
                s.push_back({[&, Held] {
                                 account = wizard->frmFinish->lblResult->text();
                                 // The account says the saving was stopped, nothing of it failed.
                                 if (Held)
                                     QVERIFY2(wizard->frmFinish->lblResult->text().contains(QString::fromStdString(Txt(MasterSaveResult, 7))) &&
                                                  wizard->frmFinish->lblResult->text().contains(QString::fromStdString(Fmt(Txt(MasterSaveResult, 4), int64_t(0)))),
                                              qPrintable(wizard->frmFinish->lblResult->text()));
                                 wizard->btnNext->click();
                             },
                             [&] { return !wizard->isVisible(); }});
                break;
            }
            s.push_back({nullptr, [&] { return returned; }});
            return s;
        };

        // From now on the card holds every read: the command is given and left. Once it is over
        // (the card still holding), what shows is seen, and the card answers (a view the
        // command's end previews anew waits for it meanwhile).
        QVERIFY(marks.Arm());
        int waitWindows = 0;
        bool endedWhileHeld = false;
        QStringList stale, said;
        std::vector<TStep> held = steps(true);
        held.push_back({[&] {
                            endedWhileHeld = cardHolds();
                            said = prompts;
                            for (QWidget* w : QApplication::topLevelWidgets())
                                if (w != form.get() && w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
                                    stale << w->objectName();
                            QFile answered(release);
                            if (!answered.open(QIODevice::WriteOnly)) qWarning("cannot release the card");
                        },
                        [] { return true; }});
        QVERIFY2(RunInFront(marks, held, waitWindows), "the command did not end while the card held its request");
        // It ended while the card held its request (the properties of a file ask the card nothing).
        QVERIFY2(endedWhileHeld || (command == lcFileProperties && !QFile::exists(marks.Held)), "the command ended only once the card answered");
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QLatin1Char(' '))));
        // Only the question whether to stop was asked, by a command that stops.
        QCOMPARE(said, command == lcCreateImage || command == lcRecovery ? QStringList{stop} : QStringList{});
        QVERIFY(savedNote().isEmpty());
        // Cancel kept the first cluster the file had.
        QCOMPARE(Files.List[size_t(file)].FileInfo.FirstCluster, firstCluster);

        // The card answered: the request left to it comes back to nobody, and once the window's
        // thread went idle (the command over) the command reads the card again.
        QTRY_VERIFY_WITH_TIMEOUT(HungReads() == 0, 120000);
        marks.Disarm();
        prompts.clear();
        QVERIFY(RunQueuedCalls());
        QVERIFY2(RunInFront(marks, steps(false), waitWindows), "the command did not run once the card answered");
        switch (command) {
        case lcHexFind: QCOMPARE(hex->HexViewer->SelLength(), int64_t(4)); break;
        case lcFileBeginning: QVERIFY(beginning->dgData->item(0, 0) && beginning->dgData->item(0, 0)->text().startsWith(QStringLiteral("FF D8"))); break;
        case lcCreateImage:
            QVERIFY2(QFile::exists(QDir(out).filePath(QStringLiteral("again.dsk"))), qPrintable(prompts.join(QLatin1Char('\n'))));
            QCOMPARE(prompts.size(), 1);
            prompts.clear();
            break;
        case lcRecovery: {
            QFile saved(savedNote());
            QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(account));
            QCOMPARE(saved.readAll(), QByteArray("first note\n"));
            break;
        }
        default: break;
        }
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
    }

    // A command stopped while the card holds its request (a copy of the FAT32 camera card that
    // holds every read once armed, DAVENSIL_HANGING_TABLES_CARD) or while the card answers it
    // slowly (one that answers every read in 1 to 3 s once armed, DAVENSIL_DELAYING_CARD), then
    // given again in the same dialog once the card answers: a saving of the card's notes from the
    // main window (Recover, Back, Recover) and from the wizard (its saving, Back, through its
    // pages again, its saving), a disk image of the card's first 8,192 sectors (Stop, Save
    // again), the hex viewer's search of the note (Cancel, Find again). The Stop leaves only the
    // stopped command's requests: the command given again reads the card, and saves the exact
    // files, the exact image, or finds the note's bytes. The image stopped before its first read
    // came leaves no file of zeros behind.
    void aStoppedCommandReadsTheCardWhenGivenAgain_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("pace");
        const struct {
            const char* Name;
            TAgainCommand Command;
        } commands[] = {{"saving from the main window", acRecovery},
                        {"the wizard's saving", acMaster},
                        {"disk image", acCreateImage},
                        {"hex viewer's search", acHexFind}};
        for (const auto& c : commands) {
            QTest::addRow("%s, stopped while the card holds", c.Name) << int(c.Command) << int(cpHeld);
            QTest::addRow("%s, stopped while the card is slow", c.Name) << int(c.Command) << int(cpSlow);
        }
    }

    void aStoppedCommandReadsTheCardWhenGivenAgain() {
        QFETCH(int, command);
        QFETCH(int, pace);
        const bool held = pace == cpHeld;
        const QString card = qEnvironmentVariable(held ? "DAVENSIL_HANGING_TABLES_CARD" : "DAVENSIL_DELAYING_CARD");
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (card.isEmpty() || release.isEmpty()) QSKIP("run by script_hanging_views.sh on cards that hold or slow their reads");
        InstallDiskTools();  // as the program's start does
        const TCardMarks marks(release);
        const QString delaying = release + QStringLiteral(".delaying");
        // The card holds a request (or answers one slowly) just now.
        const auto cardBusy = [&] { return held ? QFile::exists(marks.Held) && !QFile::exists(release) : QFile::exists(delaying); };
        // A disk image is made of a device: the card stands in the device table too, while
        // this row runs.
        const TCardInDeviceTable device(work.filePath(QStringLiteral("devices")), card, QStringLiteral("again.img"), "Slow Card",
                                        command == acCreateImage);
        QVERIFY(device.Ready);
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int root = MountAndOpen(*form, card);
        QVERIFY(root);
        int drive = -1;
        for (int i = 0; i < Drives.Count() && drive < 0; ++i)
            if (Folders.GetDriveRootNode(i) == root) drive = i;
        QVERIFY(drive >= 0);
        form->actView[vsDetails]->trigger();
        TfrFileList* fl = form->FileListFrame;
        form->SelectNode(root);
        QTRY_VERIFY(form->SelectedFolder == root);
        const int note = FileNamed("A.TXT");
        QVERIFY(note >= 0);
        switch (command) {
        case acRecovery:
            // The card's notes, each in its folder: every file shown in the root, the deleted
            // ones not shown.
            if (form->actShowDeleted->isChecked()) form->actShowDeleted->trigger();
            QTRY_VERIFY(!form->actShowDeleted->isChecked());
            fl->ActiveView()->setFocus();
            form->actSelectAll->trigger();
            break;
        case acHexFind:
            fl->SelectItem(note);
            QTRY_VERIFY(fl->GetSelected() == note);
            break;
        case acCreateImage: {
            // The card's disk chosen in the list of drives (chosen again while the list fills).
            form->SelectNode(Folders.GetRootGroupNode(ndPhysicalDrives));
            QTRY_COMPARE(form->ViewCategory, vcDrives);
            const auto chosen = [&] {
                for (int i = 0; i < Drives.Count(); ++i) {
                    if (!QString::fromStdString(Drives.List[size_t(i)].Drive).endsWith(QLatin1String("/again.img"))) continue;
                    fl->SelectDrive(i);
                    if (form->SelectedRow() >= 0 && form->SelectedRow() == FT().Data(Folders.GetDriveRootNode(i))) return true;
                }
                return false;
            };
            QTRY_VERIFY(chosen());
            break;
        }
        default: break;
        }
        const QString out = work.filePath(QStringLiteral("again-%1-%2").arg(command).arg(pace));
        QVERIFY(QDir(out).removeRecursively() && QDir().mkpath(out));
        const QString first = QDir(out).filePath(QStringLiteral("stopped")), second = QDir(out).filePath(QStringLiteral("again"));
        Settings.Master_Recovery.Path = first.toStdString();
        const QString stop = QString::fromStdString(Txt(e_Message, 4));

        TfHexViewer* hex = HexViewerWindow();
        TfHexViewerSearch* search = HexViewerSearch();
        TfCreateImage* imaging = CreateImageDialog();
        TfRecoveryMaster* wizard = RecoveryMaster();
        // The card answers: a held request is released, a slow card answers at once.
        const auto answer = [&] {
            if (held) {
                QFile answered(release);
                if (!answered.open(QIODevice::WriteOnly)) qWarning("cannot release the card");
            }
            marks.Disarm();
        };
        bool returned = false;
        QString stoppedAccount, againAccount;  // the finish page of each saving
        bool stoppedImageLeft = false;  // and what it holds
        QByteArray stoppedImage;
        QStringList saidWhenStopped;
        std::vector<TStep> steps;
        // The command as the user gives it; Returned once it is over.
        QAction* action = command == acRecovery ? form->actRecovery
                          : command == acMaster ? form->actMaster
                          : command == acCreateImage ? form->actCreateImage
                                                     : form->actHexViewer;
        QWidget* window = command == acRecovery || command == acMaster ? static_cast<QWidget*>(wizard)
                          : command == acCreateImage                    ? static_cast<QWidget*>(imaging)
                                                                        : static_cast<QWidget*>(hex);
        steps.push_back({[&, action] {
                             returned = false;
                             form->CheckActionsEnabled();
                             QVERIFY(action->isEnabled());
                             action->trigger();
                             returned = true;
                         },
                         [window] { return window->isVisible(); }});
        // Once the command is stopped: what it said and left, and the card answers. The command
        // is given again once the requests it left are answered.
        const auto stopped = [&](const std::function<void()>& Seen) {
            steps.push_back({[&, Seen] {
                                 saidWhenStopped = prompts;
                                 prompts.clear();
                                 if (Seen) Seen();
                                 answer();
                             },
                             [] { return true; }});
            steps.push_back({nullptr, [] { return HungReads() == 0; }});
        };
        // The wizard: on to the folder page, through the pages before it (the full wizard: the
        // card, its normal analysis, its notes by their mask, every such file found).
        const auto toFolderPage = [&] {
            steps.push_back(WalkTo(wizard, mpSaveOptions, [&](int page) {
                switch (page) {
                case mpChooseDrive: ClickDrive(wizard->frmMasterChooseDrive, drive); break;
                case mpFileTypes:
                    wizard->frmMasterFileTypes->rbMask->click();
                    wizard->frmMasterFileTypes->edMask->setText(QStringLiteral("*.TXT"));
                    break;
                case mpFileOptions:
                    for (QCheckBox* b : {wizard->frmMasterFileOptions->cbDeletedOnly, wizard->frmMasterFileOptions->cbSize})
                        if (b->isChecked()) b->click();
                    break;
                case mpRecoverType: wizard->frmCheckRecoverType->rbSave->click(); break;
                default: break;
                }
                wizard->btnNext->click();
            }));
        };
        // The run the user started (a saving, an image) returned to the dialog.
        bool runReturned = false;
        // The saving into Folder, once the folder page shows.
        const auto save = [&](const QString& Folder, bool Stopping) {
            steps.push_back({[&, Folder, Stopping] {
                                 wizard->frmSaveOptions->edPath->setText(Folder);
                                 if (Stopping) QVERIFY(marks.Arm());
                                 runReturned = false;
                                 wizard->btnNext->click();
                                 runReturned = true;
                             },
                             [&, Stopping] {
                                 // The full wizard saves every file in the one folder: a name saved before is
                                 // given another (Rename, as the saving proposes it).
                                 if (auto* exists = qobject_cast<TfFileExists*>(QApplication::activeModalWidget()); exists && exists->isVisible())
                                     exists->btnRename->click();
                                 return Stopping ? wizard->ActivePage() == mpSaveProgress && cardBusy()
                                                 : runReturned && wizard->ActivePage() == mpFinish;
                             }});
        };
        switch (command) {
        case acRecovery:
        case acMaster:
            toFolderPage();
            save(first, true);
            // Stopped (Next is the stop button while the saving runs).
            steps.push_back({[&] { wizard->btnNext->click(); }, [&] { return runReturned && wizard->ActivePage() == mpFinish; }});
            stopped([&] { stoppedAccount = wizard->frmFinish->lblResult->text(); });
            // Back, and through the pages to the saving again.
            steps.push_back({[&] { wizard->btnBack->click(); }, [&] { return wizard->ActivePage() != mpFinish; }});
            toFolderPage();
            save(second, false);
            steps.push_back({[&] {
                                 againAccount = wizard->frmFinish->lblResult->text();
                                 wizard->btnNext->click();
                             },
                             [&] { return !wizard->isVisible(); }});
            break;
        case acCreateImage:
            // The card's first 8,192 sectors, to a plain image.
            steps.push_back({[&] {
                                 if (imaging->cbCompressData->isChecked()) imaging->cbCompressData->click();
                                 imaging->frDiskSize->rbPartialContent->click();
                                 imaging->frDiskSize->edStart->setText(QStringLiteral("0"));
                                 imaging->frDiskSize->edSize->setText(QStringLiteral("8192"));
                                 imaging->edPath->setText(first + QStringLiteral(".dsk"));
                                 QVERIFY(marks.Arm());
                                 runReturned = false;
                                 imaging->btnSave->click();
                                 runReturned = true;
                             },
                             [&] { return imaging->IsSaving() && cardBusy(); }});
            // Stopped (the close button is the stop button while the image is written).
            steps.push_back({[&] { imaging->btnClose->click(); }, [&] { return runReturned && !imaging->IsSaving(); }});
            stopped([&] {
                QFile left(first + QStringLiteral(".dsk"));
                stoppedImageLeft = left.open(QIODevice::ReadOnly);
                if (stoppedImageLeft) stoppedImage = left.readAll();
            });
            steps.push_back({[&] {
                                 imaging->edPath->setText(second + QStringLiteral(".dsk"));
                                 runReturned = false;
                                 imaging->btnSave->click();
                                 runReturned = true;
                             },
                             [&] { return runReturned && !imaging->IsSaving(); }});
            steps.push_back({[&] { imaging->btnClose->click(); }, [&] { return !imaging->isVisible(); }});
            break;
        case acHexFind: {
            // The note shows; then a text it does not hold is looked for (the card holding or
            // slowing the search's read), the search cancelled, and the note's own word looked for.
            steps.push_back({nullptr, [&] { return hex->HexViewer->LineText(0).contains(QStringLiteral("first note")); }});
            const auto find = [&](const QString& Text) {
                hex->actFind->trigger();
                hex->frmFind->cmbText->setEditText(Text);
                hex->frmFind->btnFind->click();
            };
            steps.push_back({[&, find] {
                                 QVERIFY(marks.Arm());
                                 find(QStringLiteral("nowhere"));
                             },
                             [&] { return search->isVisible() && cardBusy(); }});
            steps.push_back({[&] { search->btnCancel->click(); }, [&] { return !search->isVisible(); }});
            stopped(nullptr);
            steps.push_back({[&, find] { find(QStringLiteral("note")); },
                             [&] { return !search->isVisible() && (hex->HexViewer->SelLength() > 0 || !prompts.isEmpty()); }});
            steps.push_back({[&] { hex->reject(); }, [&] { return !hex->isVisible(); }});
            break;
        }
        }
        steps.push_back({nullptr, [&] { return returned; }});
        int waitWindows = 0;
        QVERIFY2(RunInFront(marks, steps, waitWindows), qPrintable(prompts.join(QLatin1Char('\n'))));
        QCOMPARE(waitWindows, 0);
        // Stopping asked only whether to stop (the search stops at once).
        QCOMPARE(saidWhenStopped, command == acHexFind ? QStringList{} : QStringList{stop});

        switch (command) {
        case acRecovery:
        case acMaster: {
            // The stopped saving said it was stopped, and failed nothing.
            const QString wasStopped = QString::fromStdString(Txt(MasterSaveResult, 7));
            const QString noneFailed = QString::fromStdString(Fmt(Txt(MasterSaveResult, 4), int64_t(0)));
            QVERIFY2(stoppedAccount.contains(wasStopped) && stoppedAccount.contains(noneFailed), qPrintable(stoppedAccount));
            // The saving given again read the card: every note whole, in its folder (the full
            // wizard's in the one folder, the second of a name renamed).
            const QByteArray text("first note\n");
            const QMap<QString, QByteArray> expected =
                command == acRecovery ? QMap<QString, QByteArray>{{QStringLiteral("a.txt"), text},
                                                                  {QStringLiteral("dcim/zznote.txt"), text},
                                                                  {QStringLiteral("docs/zznote.txt"), text}}
                                      : QMap<QString, QByteArray>{{QStringLiteral("a.txt"), text},
                                                                  {QStringLiteral("zznote.txt"), text},
                                                                  {QStringLiteral("zznote (2).txt"), text}};
            QCOMPARE(FilesBelow(second), expected);
            QVERIFY2(againAccount.contains(QString::fromStdString(Fmt(Txt(MasterSaveResult, 1), int64_t(3)))) &&
                         againAccount.contains(noneFailed),
                     qPrintable(againAccount));
            break;
        }
        case acCreateImage: {
            // The stopped image holds nothing the card did not give: stopped before its first
            // read came, it leaves no file (the slow card's may hold the blocks it read whole).
            QFile image(second + QStringLiteral(".dsk")), source(card);
            QVERIFY(image.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
            QVERIFY2(!stoppedImageLeft || (!held && stoppedImage.size() % (1024 * 512) == 0 && stoppedImage == source.read(stoppedImage.size())),
                     qPrintable(QStringLiteral("the stopped image holds %1 bytes that are not the card's").arg(stoppedImage.size())));
            // Saved again: the card's first 8,192 sectors, said saved whole.
            QVERIFY(source.seek(0));
            const QByteArray bytes = image.readAll();
            QCOMPARE(bytes.size(), 8192 * 512);
            QVERIFY2(bytes == source.read(8192 * 512), "the image is not the card's sectors");
            QCOMPARE(prompts, QStringList{QString::fromStdString(Fmt(Txt(s_CreateImage, 12), std::string("again.dsk")))});
            prompts.clear();
            break;
        }
        case acHexFind:
            // The search given again read the card: the note's word, where it stands.
            QCOMPARE(hex->HexViewer->SelStart(), int64_t(6));
            QCOMPARE(hex->HexViewer->SelLength(), int64_t(4));
            break;
        }
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('\n'))));
    }

    // The card taken out while a saving of its notes goes on (the copy of the camera card that
    // answers every read in 1 to 3 s once armed, DAVENSIL_DELAYING_CARD, whose reads fail as a
    // taken-out card's, with ENODEV, once the file "<release>.gone" exists), or the file system
    // that gives the card gone (a copy as slow, DAVENSIL_DYING_CARD, whose FUSE process ends once
    // "<release>.dies" exists: its reads fail with ENOTCONN): the saving goes on to its end; the
    // account says once that the drive is gone, names every file not saved, and never gives the
    // reader's note of a sector ("sector 3688: No such device").
    void aCardTakenOutDuringASavingIsSaidOnce_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("mark");  // the file that takes the card out, after the release mark's name
        QTest::newRow("taken out (no such device)") << QStringLiteral("DAVENSIL_DELAYING_CARD") << QStringLiteral(".gone");
        QTest::newRow("its file system ended (not connected)") << QStringLiteral("DAVENSIL_DYING_CARD") << QStringLiteral(".dies");
    }

    void aCardTakenOutDuringASavingIsSaidOnce() {
        QFETCH(QString, card);
        QFETCH(QString, mark);
        card = qEnvironmentVariable(card.toLatin1().constData());
        const QString release = qEnvironmentVariable("DAVENSIL_HANGING_CARD_RELEASE");
        if (card.isEmpty() || release.isEmpty()) QSKIP("run by script_hanging_views.sh on a card that can be taken out");
        const TCardMarks marks(release);
        const QString gone = release + mark;
        QFile::remove(gone);
        const std::shared_ptr<void> putBack(nullptr, [gone](void*) { QFile::remove(gone); });
        QStringList prompts;
        auto form = OpenMainForm(prompts);
        const int root = MountAndOpen(*form, card);
        QVERIFY(root);
        form->actView[vsDetails]->trigger();
        TfrFileList* fl = form->FileListFrame;
        form->SelectNode(root);
        QTRY_VERIFY(form->SelectedFolder == root);
        // The card's notes, each in its folder (the deleted files not shown).
        if (form->actShowDeleted->isChecked()) form->actShowDeleted->trigger();
        QTRY_VERIFY(!form->actShowDeleted->isChecked());
        fl->ActiveView()->setFocus();
        form->actSelectAll->trigger();
        const QString out = work.filePath(QStringLiteral("gone-out"));
        QVERIFY(QDir(out).removeRecursively() && QDir().mkpath(out));
        Settings.Master_Recovery.Path = out.toStdString();
        TfRecoveryMaster* wizard = RecoveryMaster();
        bool returned = false, runReturned = false;
        QString account;
        QStringList saidBeforeTheEnd;
        const std::vector<TStep> steps{
            {[&] {
                 returned = false;
                 form->CheckActionsEnabled();
                 QVERIFY(form->actRecovery->isEnabled());
                 form->actRecovery->trigger();
                 returned = true;
             },
             [&] { return wizard->isVisible(); }},
            WalkTo(wizard, mpSaveOptions, [&](int) { wizard->btnNext->click(); }),
            // The saving, slow: once its first file is saved, the card is taken out.
            {[&] {
                 QVERIFY(marks.Arm());
                 wizard->btnNext->click();
                 runReturned = true;
             },
             [&] { return !FilesBelow(out).isEmpty(); }},
            {[&] {
                 QFile taken(gone);
                 if (!taken.open(QIODevice::WriteOnly)) qWarning("cannot take the card out");
             },
             [&] { return runReturned && wizard->ActivePage() == mpFinish; }},
            {[&] {
                 account = wizard->frmFinish->lblResult->text();
                 wizard->btnNext->click();
             },
             [&] { return !wizard->isVisible(); }},
            {nullptr, [&] { return returned; }},
        };
        int waitWindows = 0;
        QVERIFY2(RunInFront(marks, steps, waitWindows), qPrintable(prompts.join(QLatin1Char('\n'))));
        marks.Disarm();
        // One note saved whole; the others counted not saved, by their names.
        const QMap<QString, QByteArray> saved = FilesBelow(out);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first(), QByteArray("first note\n"));
        QVERIFY2(account.contains(QString::fromStdString(Fmt(Txt(MasterSaveResult, 1), int64_t(1)))) &&
                     account.contains(QString::fromStdString(Fmt(Txt(MasterSaveResult, 4), int64_t(2)))),
                 qPrintable(account));
        const QString said = prompts.join(QLatin1Char('\n'));
        for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("dcim/zznote.txt"), QStringLiteral("docs/zznote.txt")})
            if (!saved.contains(name)) {
                // Named by its place on the card, never by a path in the output folder where
                // nothing was written.
                QVERIFY2(said.contains(QStringLiteral(": /") + name, Qt::CaseInsensitive), qPrintable(said));
                QVERIFY2(!said.contains(QDir(out).filePath(name), Qt::CaseInsensitive), qPrintable(said));
            }
        // The drive's going said once, never a sector's note.
        const QString goneText = QString::fromStdString(DriveGoneText(card.toStdString()));
        QVERIFY2(said.count(goneText) == 1, qPrintable(said));
        for (const QString& text : {said, account}) {
            QVERIFY2(!text.contains(QStringLiteral("sector")), qPrintable(text));
            for (const int error : kSourceGoneErrors)
                QVERIFY2(!text.contains(QString::fromStdString(SystemErrorText(error))), qPrintable(text));
        }
    }

    // The test build's guard: a device read made on the window's thread itself ends the run,
    // naming the drive, whoever asks for it (a command the user gave, a view, anything else).
    // The read is made in a run of this program of its own (DAVENSIL_GUARD_READ names who asks),
    // where the window's wait for devices is unbound, as a read that would not go beside it.
    void aDeviceReadOnTheWindowsThreadFailsTheRun_data() {
        QTest::addColumn<QString>("asker");
        QTest::newRow("a command the user gave") << QStringLiteral("command");
        QTest::newRow("a view") << QStringLiteral("view");
        QTest::newRow("neither") << QStringLiteral("none");
    }

    void aDeviceReadOnTheWindowsThreadFailsTheRun() {
        QFETCH(QString, asker);
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing");
        const QString asked = qEnvironmentVariable("DAVENSIL_GUARD_READ");
        if (!asked.isEmpty()) {
            if (asked != asker) QSKIP("another row's run");
            OnDeviceWait = nullptr;
            const TUserCommand command(asker == QLatin1String("command"));
            const TViewWork view(asker == QLatin1String("view"));
            std::vector<uint8_t> sector(512);
            ReadSectors(other.toStdString(), 0, 1, sector.data(), 512);
            QFAIL("the read on the window's thread went through");
        }
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DAVENSIL_GUARD_READ"), asker);
        run.setProcessEnvironment(env);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("aDeviceReadOnTheWindowsThreadFailsTheRun")});
        QVERIFY(run.waitForFinished(120000));
        const QString said = QString::fromLocal8Bit(run.readAllStandardError());
        QVERIFY2(run.exitStatus() == QProcess::CrashExit || run.exitCode() != 0, qPrintable(said));
        // (The run's own image: its temporary folder is its own.)
        QVERIFY2(said.contains(QRegularExpression(QStringLiteral("FAIL: the device /\\S*/other\\.img was read on the window's thread"))),
                 qPrintable(said));
    }
};

QTEST_MAIN(TestHangingViews)
#include "tst_hanging_views.moc"
