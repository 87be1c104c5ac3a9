// Listing large mail stores the way the mail previewer lists them: a mailbox (a file without
// an extension) of 10,000 messages, a message base of the same messages and a header base
// of 10,000 records, each cut into messages and every message read by the MIME reader; then
// the message list of the previewer filled with all of them.
//
// Run: bench_mailbox [messages=10000]
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "common/MailBaseBuilders.h"
#include "preview/uPreviewMailGeneral.h"
#include "common/uFunctions.h"

namespace {

// Each message has two parts, a quoted-printable text and a base64 PDF stub, and a sender name
// written as a base64 encoded word, so a reader meets header decoding, multipart splitting and
// both transfer encodings. The number i appears in the sender, subject and body, so no two
// messages are equal.
std::string Message(int i) {
    std::string body;
    // Every line ends in CRLF, so the boundary that follows the body starts a line of its own. The
    // text holds no "=", so it is valid quoted-printable as it stands.
    for (int line = 0; line < 12; ++line) body += "Line " + std::to_string(line) + " of message " + std::to_string(i) + ".\r\n";
    return "From: =?UTF-8?B?0JDQvdC90LA=?= <sender" + std::to_string(i) + "@example.com>\r\nTo: bob@example.com, carol@example.com\r\n"
           "Subject: Report number " + std::to_string(i) + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + body +
           "--b\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           "JVBERi0xLjQKJcOkw7zDtsOfCjIgMCBvYmoKPDwvTGVuZ3RoIDMgMCBSPj4Kc3RyZWFtCg==\r\n--b--\r\n";
}

template <class F>
double Seconds(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, because Qt picks its platform plugin there; a value
    // already in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    KeepCNumericLocale();
    // atoi gives 0 for text that is no number, which the lower bound turns into a run of one
    // message.
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    std::vector<std::string> messages;
    std::vector<mailbuild::TRecord> records;
    std::vector<mailbuild::TFields> headers;
    for (int i = 0; i < n; ++i) {
        messages.push_back(Message(i));
        records.push_back({messages.back()});
        headers.push_back({{6, "sender" + std::to_string(i) + "@example.com"}, {15, "bob@example.com"}, {13, "Report " + std::to_string(i)}});
    }
    // The three stores are built outside Seconds, so the times below cover the listing alone.
    const std::string mbox = mailbuild::Mailbox(messages);
    const std::string tbb = mailbuild::MessageBase(records);
    const std::string tbn = mailbuild::HeaderBase(headers);

    TMails listed;
    std::printf("messages: %d, mailbox %.1f MB\n", n, double(mbox.size()) / 1e6);
    double s = Seconds([&] { TPreviewMailThunderbird::PreviewFile(mbox, listed); });
    std::printf("mailbox:      %zu listed in %.3f s (%.0f messages/s)\n", listed.size(), s, double(listed.size()) / s);
    // Each store fills a list of its own, so its size can be checked against n at the end.
    TMails base;
    s = Seconds([&] { TPreviewMailTBB::PreviewFile(tbb, base); });
    std::printf("message base: %zu listed in %.3f s (%.0f messages/s)\n", base.size(), s, double(base.size()) / s);
    TMails heads;
    s = Seconds([&] { TPreviewMailTBN::PreviewFile(tbn, heads); });
    std::printf("header base:  %zu listed in %.3f s\n", heads.size(), s);
    QTreeWidget list;
    s = Seconds([&] {
        QList<QTreeWidgetItem*> rows;
        // The test comes before the decrement, so three messages give k = 2, 1, 0 and an empty
        // list gives no row; the unsigned k could not end a loop on k >= 0.
        for (size_t k = listed.size(); k-- > 0;)
            rows.append(new QTreeWidgetItem({QString(), QString::fromStdString(listed[k].Header.sFrom),
                                             QString::fromStdString(listed[k].Header.sTo), QString::fromStdString(listed[k].Header.sTheme)}));
        // All rows go in with one call, and the tree then owns them.
        list.addTopLevelItems(rows);
    });
    std::printf("message list: %d rows filled in %.3f s\n", list.topLevelItemCount(), s);
    // The exit status is 0 only when all three stores gave exactly n messages.
    return listed.size() == size_t(n) && base.size() == size_t(n) && heads.size() == size_t(n) ? 0 : 1;
}
