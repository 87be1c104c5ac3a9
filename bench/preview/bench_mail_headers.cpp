// Mails whose header fields ask for much: a subject of 15 and of 60 MB, recipient lists of
// 10,000, 50,000 and 200,000 addresses on one line. Each mail is written to a file and read
// as the mail previewer reads it (a file of more than 16 MiB where it lies, a window at a
// time; a smaller one held), then its fields are put where the pane shows them (the edit
// boxes and a row of the message list). Each mail runs in a process of its own, which prints
// its time and its peak memory; the goal is below 400 MiB for every mail, and times that
// grow no faster than the mail. Then the recipient list itself: 10,000 to 200,000 addresses
// joined by the list format, whose time grows with the count, not with its square.
//
// Run: bench_mail_headers
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "preview/uPreviewMail.h"
#include "preview/uPreviewMailGeneral.h"
#include "common/uFunctions.h"

namespace {

std::string Addresses(int Count) {
    std::string s;
    for (int i = 0; i < Count; ++i) s += (i ? ", user" : "user") + std::to_string(i) + "@example.com";
    return s;
}

std::string Mail(const std::string& Fields) {
    return "From: ann@example.com\r\n" + Fields +
           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe body of the message.\r\n";
}

double PeakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Reads the mail in Path as the pane does and shows its fields; prints one line.
int RunOne(int argc, char** argv, const char* Name, const std::string& Path) {
    QApplication app(argc, argv);
    KeepCNumericLocale();
    const int fd = ::open(Path.c_str(), O_RDONLY);
    if (fd < 0) return 1;
    const int64_t size = ::lseek(fd, 0, SEEK_END);
    std::string held;
    TMailSource source;
    if (size > TfrPreviewMail::kHeldMailBytes) {
        source = TMailSource(size, [fd](int64_t Start, int64_t Count) {
            std::string piece(size_t(Count), '\0');
            const ssize_t got = ::pread(fd, piece.data(), size_t(Count), off_t(Start));
            piece.resize(got > 0 ? size_t(got) : 0);
            return piece;
        });
    } else {
        held.resize(size_t(size));
        if (::pread(fd, held.data(), held.size(), 0) != ssize_t(held.size())) return 1;
        source = TMailSource(held);
    }
    QElapsedTimer t;
    t.start();
    TMails mails;
    TPreviewMailSingle::PreviewFile(source, mails);
    const double read = double(t.nsecsElapsed()) / 1e9;
    if (mails.size() != 1) return 1;
    const TMailHeader& h = mails[0].Header;
    QLineEdit from, to, subject;
    from.setText(QString::fromStdString(h.sFrom));
    to.setText(QString::fromStdString(h.sTo));
    subject.setText(QString::fromStdString(h.sTheme));
    QTreeWidget list;
    list.addTopLevelItem(new QTreeWidgetItem({QString(), from.text(), to.text(), subject.text()}));
    const double shown = double(t.nsecsElapsed()) / 1e9;
    std::printf("%-26s %7.1f MB  read %.3f s, shown %.3f s, peak %.0f MiB (to %zu, subject %zu bytes kept)\n", Name,
                double(size) / 1e6, read, shown, PeakMiB(), h.sTo.size(), h.sTheme.size());
    ::close(fd);
    return PeakMiB() < 400 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    char folder[] = "/tmp/bench_mail_headers.XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    // The fields of each mail, made when it is written (the process of a mail holds no other).
    struct TCase {
        const char* Name;
        std::function<std::string()> Fields;
    };
    const auto subject = [](size_t Size) { return "To: bob@example.com\r\nSubject: " + std::string(Size, 'x') + "\r\n"; };
    const auto crowd = [](int Count) { return "To: " + Addresses(Count) + "\r\nSubject: Crowd\r\n"; };
    const std::vector<TCase> cases = {
        {"subject of 15 MB", [&] { return subject(15000000); }},  {"subject of 60 MB", [&] { return subject(60000000); }},
        {"10,000 recipients", [&] { return crowd(10000); }},      {"50,000 recipients", [&] { return crowd(50000); }},
        {"200,000 recipients", [&] { return crowd(200000); }},
    };
    int status = 0;
    for (const TCase& c : cases) {
        const std::string path = std::string(folder) + "/mail.eml";
        {
            const std::string mail = Mail(c.Fields());
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f || std::fwrite(mail.data(), 1, mail.size(), f) != mail.size()) return 1;
            std::fclose(f);
        }
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            const int rc = RunOne(argc, argv, c.Name, path);
            std::fflush(stdout);
            ::_exit(rc);
        }
        int st = 0;
        ::waitpid(child, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            std::printf("%s: failed or over 400 MiB\n", c.Name);
            status = 1;
        }
        ::unlink(path.c_str());
    }
    ::rmdir(folder);
    // The join alone, unbounded.
    QApplication app(argc, argv);
    KeepCNumericLocale();
    for (int n : {10000, 50000, 200000}) {
        std::vector<std::string> to;
        for (int i = 0; i < n; ++i) to.push_back("user" + std::to_string(i) + "@example.com");
        QElapsedTimer t;
        t.start();
        const std::string joined = TPreviewMailGeneral::JoinAddressList(to);
        std::printf("joined %7d addresses (%zu bytes) in %.3f s\n", n, joined.size(), double(t.nsecsElapsed()) / 1e9);
    }
    return status;
}
