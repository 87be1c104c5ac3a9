#include "gui/uGuiFunctions.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QProcess>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTranslator>
#include <QUrl>

#include <algorithm>

#include "common/uLanguageCodes.h"
#include "gui/uProgress.h"
#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uGeneral.h"
#include "common/uMessagesHold.h"
#include "common/uViewWork.h"
#include "platform/pFailures.h"

namespace {

uint32_t ToColorRef(const QColor& c) { return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16); }

uint32_t PaletteColor(QPalette::ColorRole role) {
    if (!qApp) return 0;
    return ToColorRef(QApplication::palette().color(QPalette::Active, role));
}

// Tells the user that Document could not be opened: nothing on this system opens it.
void NoProgramToOpen(const std::string& Document) {
    Prompt(TPromptKind::Warning, TPromptButtons::Ok, Fmt(Txt(e_Message, 22), Document));
}

// Hands Url to the desktop's opener (xdg-open) and watches how it ends: when it could not
// open it (status 3: no web browser or other program for it; any other failure), the user
// is told, with the address shown so that it can be copied. Without xdg-open, Qt's own
// search for a browser is used. False when nothing could be started.
bool OpenWithOpener(const QUrl& Url, const std::string& Shown) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty() || !QCoreApplication::instance()) return QDesktopServices::openUrl(Url);
    auto* p = new QProcess(QCoreApplication::instance());
    p->setProgram(opener);
    p->setArguments({Url.isLocalFile() ? Url.toLocalFile() : Url.toString(QUrl::FullyEncoded)});
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(p, &QProcess::finished, p, [p, Shown](int Code, QProcess::ExitStatus Status) {
        p->deleteLater();
        if (Status == QProcess::NormalExit && Code == 0) return;
        Prompt(TPromptKind::Warning, TPromptButtons::Ok, Fmt(Txt(e_Message, 30), Shown, Code));
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [p, Shown](QProcess::ProcessError Error) {
        if (Error != QProcess::FailedToStart) return;
        p->deleteLater();
        NoProgramToOpen(Shown);
    });
    p->start();
    return true;
}

// Opens an address (http, https, mailto) or a local folder or document with the desktop's
// handler. Programs and desktop entries are never launched this way. When nothing on the
// system opens it (no web browser installed), the user is told so.
void OpenWithDesktop(const std::string& document) {
    const QString text = QString::fromStdString(document).trimmed();
    if (text.isEmpty()) return;
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https" || scheme == "mailto") {
        if (!OpenWithOpener(url, text.toStdString())) NoProgramToOpen(text.toStdString());
        return;
    }
    const QFileInfo info(text.startsWith("file:") ? url.toLocalFile() : text);
    if (!info.exists()) return;
    if (info.isFile() && (info.isExecutable() || info.suffix().compare("desktop", Qt::CaseInsensitive) == 0)) return;
    if (!OpenWithOpener(QUrl::fromLocalFile(info.absoluteFilePath()), info.absoluteFilePath().toStdString()))
        NoProgramToOpen(info.absoluteFilePath().toStdString());
}

// The application's event filter behind InstallPaintGuard: a paint event goes on to its
// widget from inside the filter, under a hold, and is then taken as delivered.
class TPaintGuard : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* Object, QEvent* Event) override {
        if (Event->type() != QEvent::Paint || Delivering == Event || !Object->isWidgetType()) return false;
        QEvent* const outer = Delivering;
        Delivering = Event;
        {
            TMessagesHold hold;
            QCoreApplication::sendEvent(Object, Event);
        }
        Delivering = outer;
        return true;
    }

private:
    QEvent* Delivering = nullptr;
};

}  // namespace

void PumpMessages(QEventLoop::ProcessEventsFlags Flags) {
    if (MessagesHeld()) return;
    // The handlers run here answer for their own failures, not the work that lets them run.
    TFailureScope theirs;
    const TViewWorkPaused paused;
    QCoreApplication::processEvents(Flags);
}

void InstallPaintGuard() {
    static QPointer<QObject> guard;
    if (guard || !qApp) return;
    guard = new TPaintGuard(qApp);
    qApp->installEventFilter(guard);
}

int GetColorDepth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 0;
}

uint32_t GetLightWindowColor() { return DarkenColor(PaletteColor(QPalette::Window), 2.5); }
uint32_t GetDarkWindowColor() { return DarkenColor(PaletteColor(QPalette::Window), 5); }
uint32_t GetLightWindowTextColor() { return DarkenColor(PaletteColor(QPalette::WindowText), -30); }

void InstallOpenDocumentHost() {
    OnOpenDocument = [](const std::string& document) { OpenWithDesktop(document); };
}

void InstallCommonHosts(QWidget* MainForm) {
    InitFormatSettings();
    InstallPaintGuard();
    InstallProgressHost(MainForm);
    InstallOpenDocumentHost();
}

void LoadQtTranslations(const std::string& LanguageName) {
    try {
        if (!qApp) return;
        static QPointer<QTranslator> translator;
        if (translator) QCoreApplication::removeTranslator(translator);
        else translator = new QTranslator(qApp);
        const QString code = QString::fromStdString(LanguageNameToLocaleCode(LanguageName));
        if (code.isEmpty() || code == QLatin1String("en")) return;
        if (translator->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(translator);
    } catch (...) {
        // Without Qt's own translations its standard buttons stay English: nothing is lost.
    }
}

std::string QtDateFormatToStrftime(const QString& Format) {
    std::string out;
    const QString f = Format;
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i];
        if (c == QLatin1Char('\'')) {
            // Quoted text; two quotes stand for one.
            qsizetype k = i + 1;
            QString lit;
            while (k < f.size()) {
                if (f[k] == QLatin1Char('\'')) {
                    if (k + 1 < f.size() && f[k + 1] == QLatin1Char('\'')) {
                        lit += QLatin1Char('\'');
                        k += 2;
                        continue;
                    }
                    break;
                }
                lit += f[k++];
            }
            if (k == i + 1 && k < f.size()) lit = QStringLiteral("'");
            out += lit.replace(QLatin1Char('%'), QStringLiteral("%%")).toStdString();
            i = k + 1;
            continue;
        }
        qsizetype n = 1;
        while (i + n < f.size() && f[i + n] == c) ++n;
        const char a = c.toLatin1();
        std::string code;
        switch (a) {
        case 'd': code = n == 1 ? "%-d" : n == 2 ? "%d" : n == 3 ? "%a" : "%A"; break;
        case 'M':
        case 'L': code = n == 1 ? "%-m" : n == 2 ? "%m" : n == 3 ? "%b" : "%B"; break;
        case 'y': code = "%Y"; break;
        case 'H': code = n == 1 ? "%-H" : "%H"; break;
        case 'h': code = n == 1 ? "%-I" : "%I"; break;
        case 'm': code = n == 1 ? "%-M" : "%M"; break;
        case 's': code = n == 1 ? "%-S" : "%S"; break;
        case 'a':
        case 'A': code = "%p"; if (i + 1 < f.size() && (f[i + 1] == QLatin1Char('p') || f[i + 1] == QLatin1Char('P'))) n = 2; break;
        case 'z': code = ""; break;
        case 't': code = ""; break;
        default:
            code = QString(n, c).replace(QLatin1Char('%'), QStringLiteral("%%")).toStdString();
            break;
        }
        out += code;
        i += n;
    }
    // The time zone leaves a blank behind.
    return Trim(out);
}

void ApplyLanguageLocale(const std::string& LanguageName) {
    try {
        std::string code = LanguageNameToLocaleCode(LanguageName);
        if (code.empty()) code = "en";
        const QLocale l{QString::fromStdString(code)};
        QLocale::setDefault(l);
        TFormatSettings& f = FormatSettings;
        f.ShortDatePattern = QtDateFormatToStrftime(l.dateFormat(QLocale::ShortFormat));
        f.LongTimePattern = QtDateFormatToStrftime(l.timeFormat(QLocale::LongFormat));
        f.ShortTimePattern = QtDateFormatToStrftime(l.timeFormat(QLocale::ShortFormat));
        for (int m = 1; m <= 12; ++m) {
            f.LongMonthNames[size_t(m - 1)] = l.monthName(m, QLocale::LongFormat).toStdString();
            f.ShortMonthNames[size_t(m - 1)] = l.monthName(m, QLocale::ShortFormat).toStdString();
        }
        for (int d = 0; d < 7; ++d) {
            // Qt counts Monday as 1 and Sunday as 7; strftime counts from Sunday.
            const int q = d == 0 ? 7 : d;
            f.LongDayNames[size_t(d)] = l.dayName(q, QLocale::LongFormat).toStdString();
            f.ShortDayNames[size_t(d)] = l.dayName(q, QLocale::ShortFormat).toStdString();
        }
        f.TimeAMString = l.amText().toStdString();
        f.TimePMString = l.pmText().toStdString();
        // Sizes and counts group and split their digits as the user's own locale does (LC_ALL,
        // LC_NUMERIC or LANG: "49,66" for a German user whatever the interface language),
        // and as the language does when the environment names none ("20 971 520", "22,87").
        // The digits stay Latin, as in dates: a locale whose own digits differ (Arabic) keeps
        // the Latin marks that go with them.
        const QLocale user = QLocale::system();
        const QLocale& numbers = user.language() == QLocale::C ? l : user;
        const bool latinDigits = numbers.zeroDigit() == QStringLiteral("0");
        const QString group = numbers.groupSeparator(), point = numbers.decimalPoint();
        if (latinDigits && !group.isEmpty() && !point.isEmpty() && group != point) {
            f.ThousandSeparator = group.toStdString();
            f.DecimalSeparator = point.toStdString();
        } else {
            f.ThousandSeparator = ",";
            f.DecimalSeparator = ".";
        }
    } catch (...) {
        // The dates keep the forms they had: only their look is at stake.
    }
}

std::vector<int> ShareRoom(const std::vector<int>& Want, int Room) {
    std::vector<int> share(Want.size(), 0);
    std::vector<size_t> order(Want.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return Want[a] < Want[b]; });
    int left = std::max(Room, 0);
    for (size_t k = 0; k < order.size(); ++k) {
        const int fair = left / int(order.size() - k);
        share[order[k]] = std::clamp(Want[order[k]], 0, fair);
        left -= share[order[k]];
    }
    return share;
}
