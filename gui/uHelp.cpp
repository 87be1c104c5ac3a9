#include "gui/uHelp.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include "common/e_uLanguage.h"
#include "common/uSafeFormat.h"

namespace {

const char* const kContents = "main_about.htm";

QString ResourceOf(const QString& Topic) { return QStringLiteral(":/help/") + Topic; }

// Topic names are plain file names: no folders, no schemes.
bool IsTopicName(const QString& Topic) {
    return !Topic.isEmpty() && !Topic.contains(QLatin1Char('/')) && !Topic.contains(QLatin1Char('\\')) &&
           !Topic.contains(QLatin1Char(':')) && Topic != QLatin1String(".") && Topic != QLatin1String("..");
}

// A browser that loads nothing by itself: only the program's own topics, as text.
class THelpBrowser : public QTextBrowser {
public:
    explicit THelpBrowser(QWidget* parent) : QTextBrowser(parent) {
        setOpenLinks(false);
        setOpenExternalLinks(false);
    }
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

bool HelpTopicExists(const std::string& Topic) {
    const QString t = QString::fromStdString(Topic);
    return IsTopicName(t) && QFile::exists(ResourceOf(t));
}

THelpWindow::THelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fHelp"));
    resize(640, 520);
    auto* v = new QVBoxLayout(this);
    Browser = new THelpBrowser(this);
    Browser->setObjectName(QStringLiteral("hvHelp"));
    v->addWidget(Browser, 1);
    auto* h = new QHBoxLayout();
    auto* btnContents = new QPushButton(this);
    btnContents->setObjectName(QStringLiteral("btnContents"));
    auto* btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnContents->setText(QStringLiteral("Help"));
    btnClose->setText(QStringLiteral("Close"));
    h->addWidget(btnContents);
    h->addStretch(1);
    h->addWidget(btnClose);
    v->addLayout(h);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(btnContents, &QPushButton::clicked, this, [this] { ShowTopic(QString::fromLatin1(kContents)); });
    // Links lead to other topics only; any other address is not followed.
    connect(Browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme().isEmpty() && !url.path().isEmpty()) ShowTopic(url.path());
    });
}

void THelpWindow::ChangeLanguage() {
    const auto text = [](size_t i, const char* English) {
        return Txt(e_Controls, i).empty() ? QString::fromLatin1(English) : QString::fromStdString(Txt(e_Controls, i));
    };
    if (auto* b = findChild<QPushButton*>(QStringLiteral("btnContents"))) b->setText(text(2, "Help"));
    if (auto* b = findChild<QPushButton*>(QStringLiteral("btnClose"))) b->setText(text(11, "Close"));
}

bool THelpWindow::ShowTopic(const QString& Topic) {
    // The one window outlives a change of the interface language.
    ChangeLanguage();
    QString topic = Topic;
    if (!IsTopicName(topic) || !QFile::exists(ResourceOf(topic))) topic = QString::fromLatin1(kContents);
    QFile f(ResourceOf(topic));
    if (!f.open(QIODevice::ReadOnly)) return false;
    Browser->setHtml(QString::fromUtf8(f.readAll()));
    CurrentTopic = topic;
    // The window's title is the interface language's; the topics themselves are English.
    const std::string title = Txt(s_About, 3).empty() ? std::string("%s Help") : Txt(s_About, 3);
    setWindowTitle(QString::fromStdString(Fmt(title, std::string("Tolvar Davensil 3.9"))));
    return true;
}

THelpWindow* HelpWindow() {
    static QPointer<THelpWindow> w;
    if (!w) w = new THelpWindow(nullptr);
    return w;
}

bool ShowHelpTopic(const std::string& Topic) {
    try {
        THelpWindow* w = HelpWindow();
        if (!w->ShowTopic(QString::fromStdString(Topic))) return false;
        // Asked from a modal window (F1 in the hex viewer, a wizard page), the help window
        // belongs to it: a window of the modal one is not blocked by it and stays in front.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == w) modal = nullptr;
        QWidget* owner = modal ? modal->window() : nullptr;
        if (w->parentWidget() != owner) w->setParent(owner, w->windowFlags() | Qt::Window);
        w->setLayoutDirection(IsRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        w->show();
        w->raise();
        w->activateWindow();
        return true;
    } catch (...) {
        // The help does not open: the caller gets false; nothing is read or lost.
        return false;
    }
}
