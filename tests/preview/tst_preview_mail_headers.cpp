// Mail header fields as the writer meant them and within bounds: subjects, senders and
// attachment names made of several encoded words (padded or not, in several character sets,
// Q and B, a character or a Base64 group cut between two words) and of split, charset-tagged
// parameters read whole by the MIME reader; a subject of megabytes and a recipient list of
// tens of thousands of addresses cut and said to be cut, the message's body and attachments
// still read from their places. In the window: a message's names shown whole, a name holding
// the marks that turn text right to left shown with them written out, Save All numbering a
// name the folder holds as a symbolic link (never writing through it), and the account of
// many saved attachments kept to a few lines.
#include <QtTest>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include "engine/e_uFiles.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/uMain.h"
#include "preview/PreviewTestSession.h"
#include "preview/uMailHeaders.h"
#include "preview/uPreview.h"
#include "preview/uPreviewMail.h"
#include "preview/uPreviewMailGeneral.h"
#include "preview/uPreview_main.h"

using namespace previewtest;

namespace {

void Write(const QString& Path, const std::string& Bytes) {
    QFile f(Path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(Bytes.data(), qint64(Bytes.size())), qint64(Bytes.size()));
}

// A message with the given header fields (each ended here), a text body and one attachment
// whose part header carries PartHeader.
std::string MessageWith(const std::string& Fields, const std::string& PartHeader = "Content-Type: application/octet-stream; name=\"a.bin\"\r\n") {
    return "From: ann@example.com\r\n" + Fields +
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe body.\r\n"
           "--b\r\n" + PartHeader + "Content-Transfer-Encoding: base64\r\n\r\nYXR0YWNoZWQgYnl0ZXM=\r\n--b--\r\n";
}

// The addresses user0@example.com ... joined by ", ".
std::string Addresses(int Count) {
    std::string s;
    s.reserve(size_t(Count) * 24);
    for (int i = 0; i < Count; ++i) s += (i ? ", user" : "user") + std::to_string(i) + "@example.com";
    return s;
}

// Where a shown recipient list does not account for all Total addresses of its field: the
// addresses shown and the "… and N more" after them. Empty when they add up.
QString RecipientCountFault(const QString& Shown, qsizetype Total) {
    const QRegularExpressionMatch more = QRegularExpression(QStringLiteral("\u2026 and ([0-9,]+) more")).match(Shown);
    const qsizetype listed = Shown.left(more.hasMatch() ? more.capturedStart() : Shown.size()).count(QStringLiteral("@example.com"));
    const qsizetype left = more.hasMatch() ? QString(more.captured(1)).remove(',').toLongLong() : 0;
    if (listed + left == Total) return {};
    return QStringLiteral("%1 shown and %2 more of %3: %4").arg(listed).arg(left).arg(Total).arg(Shown.right(120));
}

// A message of many attachments: Names, each holding its own number.
std::string ManyAttachments(const std::vector<std::string>& Names) {
    std::string m = "From: ann@example.com\r\nTo: bob@example.com\r\n"
                    "Subject: =?UTF-8?B?0J7RgtGH0ZHRgiA=?= =?UTF-8?B?0LfQsCDQutCy0LDRgNGC0LDQuw==?=\r\n"
                    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                    "--b\r\nContent-Type: text/plain\r\n\r\nFiles.\r\n";
    for (size_t i = 0; i < Names.size(); ++i)
        m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; " + Names[i] +
             "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             QByteArray::fromStdString("part " + std::to_string(i)).toBase64().toStdString() + "\r\n";
    return m + "--b--\r\n";
}

}  // namespace

class TestPreviewMailHeaders : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    QString image;

    static TfrPreviewMail* MailFrame(TfMain& Form) {
        return static_cast<TfrPreviewMail*>(Pane(Form)->frPreview_main->Previewer(ptMail));
    }

    bool OpenImage(TfMain& Form) {
        const bool listed = previewtest::OpenImage(Form, image, [] { return FileByName("NAMES.EML") >= 0; });
        if (!Form.blnPreview) Form.actPreview->trigger();
        return listed;
    }

    // Save All Attachments of the shown message into Folder, through the real folder dialog;
    // answers the account that follows and gives its box's text and details.
    void SaveAllInto(TfMain& Form, const QString& Folder, QString& Account, QString& Details) {
        QTimer t;
        t.setInterval(30);
        connect(&t, &QTimer::timeout, this, [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* dlg = qobject_cast<QFileDialog*>(w)) {
                if (dlg->property("answered").toBool()) return;
                dlg->setProperty("answered", true);
                dlg->setDirectory(Folder);
                QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                Account = box->text();
                Details = box->detailedText();
                box->accept();
                t.stop();
            }
        });
        t.start();
        Pane(Form)->actMailSaveAllAttach->trigger();
        QTRY_VERIFY(!Account.isEmpty());
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        haveTools = Sh(work.path(), QStringLiteral("command -v mkfs.fat && command -v mcopy"));
        if (!haveTools) return;
        // Names of adjacent words, padded; one of split parameters; one holding the
        // right-to-left override; one the folder will hold as a link.
        Write(work.filePath("NAMES.EML"),
              ManyAttachments({"filename=\"=?UTF-8?B?0JrQstCw0YDRgtCw0LvRjNC90YvQuQ==?= =?UTF-8?B?INC+0YLRh9GR0YIgMjAyNi5wZGY=?=\"",
                               "filename*0*=utf-8''%D0%9A%D0%B2; filename*1*=%D0%B0.txt",
                               "filename=\"invoice\xE2\x80\xAE" "fdp.exe\"", "filename=\"a.txt\""}));
        std::vector<std::string> many;
        for (int i = 0; i < 45; ++i) many.push_back("filename=\"file" + std::to_string(i) + ".bin\"");
        Write(work.filePath("MANY.EML"), ManyAttachments(many));
        // A recipient list of 200,000 addresses on one line.
        Write(work.filePath("CROWD.EML"), MessageWith("To: " + Addresses(200000) + "\r\nSubject: Crowd\r\n"));
        image = work.filePath(QStringLiteral("names.img"));
        QVERIFY(MakeFatImage(work.path(), QStringLiteral("names.img"), 40, 32, QStringLiteral("NAMES"),
                             {"NAMES.EML", "MANY.EML", "CROWD.EML"}));
    }

    void init() { ResetSession(); }

    // Subjects: each raw field and the text read from it.
    void subjectsReadWhole_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("text");
        const QString report = QStringLiteral("Отчёт за квартал");
        QTest::newRow("adjacent words, the first padded") << QByteArray("=?UTF-8?B?0J7RgtGH0ZHRgiA=?= =?UTF-8?B?0LfQsCDQutCy0LDRgNGC0LDQuw==?=") << report;
        QTest::newRow("folded between the words") << QByteArray("=?UTF-8?B?0J7RgtGH0ZHRgiA=?=\r\n\t=?utf-8?b?0LfQsCDQutCy0LDRgNGC0LDQuw==?=") << report;
        QTest::newRow("a character cut between words") << QByteArray("=?UTF-8?B?0J7RgtE=?= =?UTF-8?B?h9GR0YI=?=") << QStringLiteral("Отчёт");
        QTest::newRow("a Base64 group cut between words") << QByteArray("=?UTF-8?B?0J7Rgt?= =?UTF-8?B?GH0ZHRgiDQt9CwINC60LLQsNGA0YLQsNC7?=") << report;
        QTest::newRow("padding missing") << QByteArray("=?UTF-8?B?0J7RgtGH0ZHRgg?=") << QStringLiteral("Отчёт");
        QTest::newRow("padding doubled") << QByteArray("=?UTF-8?B?0J7RgtGH0ZHRgg====?= =?UTF-8?B?IDIwMjY=?=") << QStringLiteral("Отчёт 2026");
        QTest::newRow("three character sets, Q and B")
            << QByteArray("=?KOI8-R?B?8NLJ18XU?= =?windows-1251?Q?_=EC=E8=F0?= =?ISO-8859-1?q?_Z=FCrich?=") << QStringLiteral("Привет мир Zürich");
        QTest::newRow("text between words keeps its blanks") << QByteArray("Re: =?UTF-8?B?0J7RgtGH0ZHRgg==?= 2026 =?utf-8?Q?caf=C3=A9?=")
                                                           << QStringLiteral("Re: Отчёт 2026 café");
        QTest::newRow("a language after the set") << QByteArray("=?UTF-8*ru?B?0J7RgtGH0ZHRgg==?=") << QStringLiteral("Отчёт");
        QTest::newRow("8-bit UTF-8 as found") << QByteArray("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82") << QStringLiteral("Привет");
        QTest::newRow("a word cut short stays text") << QByteArray("Plan =?UTF-8?B?0J7Rg") << QStringLiteral("Plan =?UTF-8?B?0J7Rg");
        QTest::newRow("an unknown set reads as found") << QByteArray("=?x-nowhere?Q?abc?=") << QStringLiteral("abc");
        // Labels mail programs write for sets iconv knows under another name.
        QTest::newRow("x-mac-cyrillic") << QByteArray("=?x-mac-cyrillic?Q?=8F=F0=E8=E2=E5=F2?=") << QStringLiteral("Привет");
        QTest::newRow("x-mac-roman") << QByteArray("=?x-mac-roman?Q?Caf=8E?=") << QStringLiteral("Café");
        QTest::newRow("cp-1251") << QByteArray("=?cp-1251?Q?=CF=F0=E8=E2=E5=F2?=") << QStringLiteral("Привет");
        QTest::newRow("iso-8859-8-i") << QByteArray("=?iso-8859-8-i?Q?=F9=EC=E5=ED?=") << QStringLiteral("שלום");
    }

    // A body in a set of such a label reads in that set.
    void bodiesReadInSetsKnownByAnotherName_data() {
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("x-mac-cyrillic") << QByteArray("x-mac-cyrillic") << QByteArray("\x8F\xF0\xE8\xE2\xE5\xF2") << QStringLiteral("Привет");
        QTest::newRow("x-mac-roman") << QByteArray("x-mac-roman") << QByteArray("Caf\x8E") << QStringLiteral("Café");
        QTest::newRow("x-cp1251") << QByteArray("x-cp1251") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2") << QStringLiteral("Привет");
        QTest::newRow("iso-8859-8-i") << QByteArray("iso-8859-8-i") << QByteArray("\xF9\xEC\xE5\xED") << QStringLiteral("שלום");
        QTest::newRow("koi8-r, known as it stands") << QByteArray("koi8-r") << QByteArray("\xF0\xD2\xC9\xD7\xC5\xD4") << QStringLiteral("Привет");
    }

    void bodiesReadInSetsKnownByAnotherName() {
        QFETCH(QByteArray, label);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        for (const char* encoding : {"8bit", "base64"}) {
            const QByteArray body = QByteArray(encoding) == "base64" ? bytes.toBase64() : bytes;
            const std::string m = ("From: ann@example.com\r\nTo: bob@example.com\r\nSubject: Set\r\nMIME-Version: 1.0\r\n"
                                   "Content-Type: text/plain; charset=" + label + "\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n" + body + "\r\n")
                                      .toStdString();
            TMail mail;
            QVERIFY(TPreviewMailGeneral::ReadMail(m, mail));
            QCOMPARE(QString::fromStdString(mail.Text.Body), text);
        }
    }

    void subjectsReadWhole() {
        QFETCH(QByteArray, raw);
        QFETCH(QString, text);
        TMail mail;
        QVERIFY(TPreviewMailGeneral::ReadMail(MessageWith("To: bob@example.com\r\nSubject: " + raw.toStdString() + "\r\n"), mail));
        QCOMPARE(QString::fromStdString(mail.Header.sTheme), text);
        QCOMPARE(mail.Text.Body, std::string("The body."));
    }

    // Hostile field values: long runs of word openings, a word that never closes, thousands of
    // parameter sections, random bytes. Each is read to its end, as valid UTF-8 (the words
    // merged for the address reader keep the text outside them as it stands).
    void hostileValuesEnd() {
        std::string random(200000, '\0');
        uint32_t seed = 7;
        for (char& c : random) {
            seed = seed * 1103515245u + 12345u;
            c = "=?Bb_QqUTF-8 \t'%*;\"\x80\xD0\xFF"[(seed >> 16) % 20];
        }
        std::string sections = "attachment";
        for (int i = 0; i < 5000; ++i) sections += "; filename*" + std::to_string(i) + "*=%D0%9A";
        const std::string values[] = {std::string(1000000, '='),
                                      [] {
                                          std::string s;
                                          for (int i = 0; i < 200000; ++i) s += "=?x?q?";
                                          return s;
                                      }(),
                                      "=?utf-8?B?" + std::string(1000000, 'A'),
                                      [] {
                                          std::string s;
                                          for (int i = 0; i < 100000; ++i) s += "=?utf-8?B?0J7R?= ";
                                          return s;
                                      }(),
                                      sections, random};
        for (const std::string& v : values) {
            QVERIFY(!MergeMailHeaderWords(v).empty());
            for (const std::string& out : {DecodeMailHeaderText(v), MailHeaderParameter(v, "filename")}) {
                const QByteArray bytes = QByteArray::fromStdString(out);
                QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
            }
        }
    }

    // Attachment names: the part's fields and the name read from them; its bytes are its own.
    void attachmentNamesReadWhole_data() {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QString>("name");
        QTest::newRow("adjacent padded words in name=")
            << QByteArray("Content-Type: application/pdf; name=\"=?UTF-8?B?0JrQstCw0YDRgtCw0LvRjNC90YvQuQ==?= =?UTF-8?B?INC+0YLRh9GR0YIgMjAyNi5wZGY=?=\"\r\n")
            << QStringLiteral("Квартальный отчёт 2026.pdf");
        QTest::newRow("adjacent words in filename=, folded")
            << QByteArray("Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n filename=\"=?UTF-8?B?0JrQstCw0YDRgtCw0LvRjNC90YvQuQ==?=\r\n =?UTF-8?B?INC+0YLRh9GR0YIgMjAyNi5wZGY=?=\"\r\n")
            << QStringLiteral("Квартальный отчёт 2026.pdf");
        QTest::newRow("filename*= with a set")
            << QByteArray("Content-Type: text/plain\r\nContent-Disposition: attachment; filename*=utf-8''%D0%9A%D0%B2%D0%B0%D1%80%D1%82%D0%B0%D0%BB.txt\r\n")
            << QStringLiteral("Квартал.txt");
        QTest::newRow("filename*0*= sections")
            << QByteArray("Content-Type: text/plain\r\nContent-Disposition: attachment;\r\n filename*0*=utf-8''%D0%9A%D0%B2; filename*1*=%D0%B0.txt\r\n")
            << QStringLiteral("Ква.txt");
        QTest::newRow("sections out of order, one not encoded")
            << QByteArray("Content-Type: text/plain\r\nContent-Disposition: attachment; filename*1=\" part two.txt\";\r\n filename*0*=utf-8''long%20name\r\n")
            << QStringLiteral("long name part two.txt");
        QTest::newRow("windows-1251 in a split parameter")
            << QByteArray("Content-Type: text/plain; name*=windows-1251'ru'%CE%F2%F7%B8%F2.txt\r\n") << QStringLiteral("Отчёт.txt");
        QTest::newRow("the split form before the plain one")
            << QByteArray("Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"fallback.txt\"; filename*=UTF-8''real.txt\r\n")
            << QStringLiteral("real.txt");
        QTest::newRow("8-bit UTF-8 in quotes") << QByteArray("Content-Type: application/pdf; name=\"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf\"\r\n")
                                               << QStringLiteral("Отчёт.pdf");
        QTest::newRow("Q words in a name") << QByteArray("Content-Type: application/pdf; name=\"=?iso-8859-1?Q?Z=FCrich?= =?utf-8?Q?_caf=C3=A9.pdf?=\"\r\n")
                                           << QStringLiteral("Zürich café.pdf");
    }

    void attachmentNamesReadWhole() {
        QFETCH(QByteArray, fields);
        QFETCH(QString, name);
        const std::string m = MessageWith("To: bob@example.com\r\nSubject: Files\r\n", fields.toStdString());
        TMail mail;
        QVERIFY(TPreviewMailGeneral::ReadMail(m, mail));
        QCOMPARE(mail.Attach.Names.size(), size_t(1));
        QCOMPARE(QString::fromStdString(mail.Attach.Names[0].Text), name);
        QCOMPARE(TPreviewMailGeneral::GetAttachFromMail(m, 0, false), std::string("attached bytes"));
        std::string bytes;
        QVERIFY(TPreviewMailGeneral::ReadAttach(TMailSource(m), 0, mail.Attach.Names[0], [&bytes](const char* Data, size_t Size) {
            bytes.append(Data, Size);
            return true;
        }));
        QCOMPARE(bytes, std::string("attached bytes"));
    }

    // Names of senders and recipients: their encoded words read whole, each address kept.
    void addressNamesReadWhole() {
        TMail mail;
        QVERIFY(TPreviewMailGeneral::ReadMail(
            "From: =?UTF-8?B?0JDQvQ==?= =?UTF-8?B?0L3QsCDQn9C10YLRgNC+0LLQsA==?= <anna@example.com>\r\n"
            "To: \"Doe, John\" <john@example.com>, =?UTF-8?B?0KHQtdGA0LPQtdC5INCY?=\r\n =?UTF-8?B?0LLQsNC90L7Qsg==?= <s@example.com>,"
            " =?koi8-r?B?8NLJ18XU?= <p@example.com>, \"=?UTF-8?B?0JDQvQ==?= =?UTF-8?B?0L3QsA==?=\" <q@example.com>\r\n"
            "Subject: Names\r\n\r\nbody",
            mail));
        QCOMPARE(QString::fromStdString(mail.Header.sFrom), QStringLiteral("Анна Петрова <anna@example.com>"));
        QCOMPARE(QString::fromStdString(mail.Header.sTo),
                 QStringLiteral("\"Doe, John\" <john@example.com>, Сергей Иванов <s@example.com>, Привет <p@example.com>, "
                                "Анна <q@example.com>"));
    }

    // Fields past the bounds: the text kept is bounded and says it was cut; the body and the
    // attachment after the header are read from their places all the same.
    void longFieldsAreCutAndSaid_data() {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QString>("field");  // which text is cut: from, to or subject
        QTest::addColumn<QString>("starts");
        QTest::addColumn<QString>("says");
        const QByteArray subject = QByteArray("Subject: ") + QByteArray(3 * 1024 * 1024, 'x') + "\r\n";
        QTest::newRow("a subject of 3 MB") << QByteArray("To: bob@example.com\r\n") + subject << QStringLiteral("subject") << QStringLiteral("xxxx")
                                           << QStringLiteral("(cut: the field holds 3,145,7");
        QByteArray words = "Subject:";
        for (int i = 0; i < 40000; ++i) words += " =?UTF-8?B?0J7RgtGH0ZHRgiA=?=";
        QTest::newRow("a subject of 40,000 encoded words") << QByteArray("To: bob@example.com\r\n") + words + "\r\n" << QStringLiteral("subject")
                                                           << QStringLiteral("Отчёт Отчёт") << QStringLiteral("(cut: the field holds");
        QTest::newRow("30,000 recipients") << QByteArray::fromStdString("To: " + Addresses(30000) + "\r\nSubject: Crowd\r\n") << QStringLiteral("to")
                                           << QStringLiteral("user0@example.com, user1@example.com") << QStringLiteral("more");
        QTest::newRow("30,002 recipients, commas in quotes and comments")
            << QByteArray::fromStdString("To: \"Doe, John\" <john@example.com>, (the office, upstairs) carl@example.com, " + Addresses(30000) +
                                         "\r\nSubject: Crowd\r\n")
            << QStringLiteral("to") << QStringLiteral("\"Doe, John\" <john@example.com>, ") << QStringLiteral("more");
        QTest::newRow("2,000 recipients, within the field's bound")
            << QByteArray::fromStdString("To: " + Addresses(2000) + "\r\nSubject: Crowd\r\n") << QStringLiteral("to")
            << QStringLiteral("user0@example.com, user1@example.com") << QStringLiteral("… and ");
        QByteArray junk;
        for (int i = 0; i < 200000; ++i) junk += "X-Junk: " + QByteArray::number(i) + "\r\n";
        QTest::newRow("200,000 fields before the subject") << junk + "To: bob@example.com\r\nSubject: Found\r\n" << QStringLiteral("subject")
                                                           << QStringLiteral("Found") << QString();
    }

    void longFieldsAreCutAndSaid() {
        QFETCH(QByteArray, fields);
        QFETCH(QString, field);
        QFETCH(QString, starts);
        QFETCH(QString, says);
        const std::string m = MessageWith(fields.toStdString());
        TMail mail;
        QVERIFY(TPreviewMailGeneral::ReadMail(m, mail));
        const std::string& text = field == "to" ? mail.Header.sTo : field == "from" ? mail.Header.sFrom : mail.Header.sTheme;
        QVERIFY2(text.size() <= kMaxKeptMailHeader + 200, qPrintable(QString::number(text.size())));
        const QString shown = QString::fromStdString(text);
        QVERIFY2(shown.startsWith(starts), qPrintable(shown.left(80)));
        if (!says.isEmpty()) QVERIFY2(shown.contains(says), qPrintable(shown.right(80)));
        // A list said in part counts the addresses left out over the whole field.
        if (field == "to") {
            const QString fault = RecipientCountFault(shown, fields.count("@example.com"));
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        QCOMPARE(mail.Header.sFrom, std::string("ann@example.com"));
        QCOMPARE(mail.Text.Body, std::string("The body."));
        QCOMPARE(mail.Attach.Names.size(), size_t(1));
        std::string bytes;
        QVERIFY(TPreviewMailGeneral::ReadAttach(TMailSource(m), 0, mail.Attach.Names[0], [&bytes](const char* Data, size_t Size) {
            bytes.append(Data, Size);
            return true;
        }));
        QCOMPARE(bytes, std::string("attached bytes"));
        QCOMPARE(TPreviewMailGeneral::GetAttachFromMail(m, 0, false), std::string("attached bytes"));
    }

    // The window: names whole, the right-to-left mark written out, a link in the folder
    // numbered past and never written through, the account of many files kept short.
    void windowShowsNamesWholeAndSavesThem() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        previewtest::Select(*form, FileByName("NAMES.EML"));
        QCOMPARE(Pane(*form)->frPreview_main->PreviewType(), ptMail);
        QCOMPARE(mail->edSubject->text(), QStringLiteral("Отчёт за квартал"));
        QCOMPARE(mail->lvAttach->count(), 4);
        QCOMPARE(mail->lvAttach->item(0)->text(), QStringLiteral("Квартальный отчёт 2026.pdf"));
        QCOMPARE(mail->lvAttach->item(1)->text(), QStringLiteral("Ква.txt"));
        QCOMPARE(mail->lvAttach->item(2)->text(), QStringLiteral("invoice[U+202E]fdp.exe"));

        // The folder holds a link named as the last attachment, to a file outside it.
        QTemporaryDir top;
        const QString folder = top.filePath(QStringLiteral("into"));
        const QString outside = top.filePath(QStringLiteral("outside.txt"));
        QVERIFY(QDir().mkpath(folder));
        Write(outside, "outside");
        QVERIFY(QFile::link(outside, QDir(folder).filePath(QStringLiteral("a.txt"))));
        QString account, details;
        SaveAllInto(*form, folder, account, details);
        const QStringList saved = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
        QVERIFY2(saved.contains(QStringLiteral("Квартальный отчёт 2026.pdf")) && saved.contains(QStringLiteral("Ква.txt")) &&
                     saved.contains(QStringLiteral("a (2).txt")),
                 qPrintable(saved.join('|')));
        QVERIFY(QFileInfo(QDir(folder).filePath(QStringLiteral("a.txt"))).isSymLink());
        QFile kept(outside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("outside"));
        QFile numbered(QDir(folder).filePath(QStringLiteral("a (2).txt")));
        QVERIFY(numbered.open(QIODevice::ReadOnly));
        QCOMPARE(numbered.readAll(), QByteArray("part 3"));
        QVERIFY2(!account.contains(QStringLiteral("cannot be used")), qPrintable(account));
        QVERIFY2(account.contains(QStringLiteral("invoice[U+202E]fdp.exe")) && !account.contains(QChar(0x202E)), qPrintable(account));
        // On disk the override is written as "_": the file reads as what it is in every dialog.
        QVERIFY2(saved.contains(QStringLiteral("invoice_fdp.exe")), qPrintable(saved.join('|')));
        for (const QString& f : saved)
            for (const QChar c : f) QVERIFY2(c.category() != QChar::Other_Format && c.category() != QChar::Other_Control, qPrintable(f));

        // 45 attachments: the account names 20 of them and counts the rest; its details hold all.
        previewtest::Select(*form, FileByName("MANY.EML"));
        QCOMPARE(mail->lvAttach->count(), 45);
        QTemporaryDir many;
        account.clear();
        SaveAllInto(*form, many.path(), account, details);
        QCOMPARE(QDir(many.path()).entryList(QDir::Files).size(), 45);
        QVERIFY2(account.split('\n').size() <= 21, qPrintable(account));
        QVERIFY2(account.contains(QStringLiteral("and 25 more")), qPrintable(account));
        QCOMPARE(details.split('\n').size(), 45);
    }

    // A recipient list of 200,000 addresses is read, cut and shown while the window answers.
    void aCrowdOfRecipientsIsShownCut() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        previewtest::Select(*form, FileByName("CROWD.EML"), 120000);
        QCOMPARE(Pane(*form)->frPreview_main->PreviewType(), ptMail);
        QVERIFY2(mail->edTo->text().startsWith(QStringLiteral("user0@example.com, user1@example.com")), qPrintable(mail->edTo->text().left(80)));
        QVERIFY2(mail->edTo->text().contains(QStringLiteral("(cut: the field holds 4,")), qPrintable(mail->edTo->text().right(80)));
        const QString fault = RecipientCountFault(mail->edTo->text(), 200000);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(mail->reMain->toPlainText(), QStringLiteral("The body."));
    }

    // File > Exit while the pane reads the crowd's message: the window closes and the view's
    // work ends (script_mail_exit.sh runs this alone and waits for the process to end).
    void exitWhileAMailIsRead() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        const int crowd = FileByName("CROWD.EML");
        TfrPreview_main* pane = Pane(*form)->frPreview_main;
        // Exit as soon as the pane is at the message (or, on a quick machine, has shown it).
        QTimer exit;
        exit.setInterval(5);
        connect(&exit, &QTimer::timeout, this, [&] {
            const bool shown = pane->PreviewedFile.FileIndex == crowd && !pane->PreviewedFile.IsPrepearing && !pane->tmrPreview.isActive();
            if (!mail->FPreviewing && !shown) return;
            exit.stop();
            form->actExit->trigger();
        });
        exit.start();
        form->FileListFrame->SelectItem(crowd);
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 120000);
    }
};

QTEST_MAIN(TestPreviewMailHeaders)
#include "tst_preview_mail_headers.moc"
