// The mail and contact previewers as a user meets them: a FAT image holding a multipart
// message (quoted-printable text, Base64 attachments, encoded-word headers in several
// character sets), an HTML message with remote, local and attached pictures, a mailbox
// without an extension, a message base, a header base and a vCard file is opened in the
// main window; selecting each found file shows it in the preview pane. Attachments save
// through the pane's commands and the save dialog; a hostile attachment name stays a plain
// name inside the chosen folder.
#include <QtTest>

#include <random>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include "common/MailBaseBuilders.h"
#include "gui/uFolderTreeModel.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "mainwindow/MainFormTestEnvironment.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uStatusBar.h"
#include "preview/PreviewTestSession.h"
#include "preview/uHtmlSandbox.h"
#include "preview/uPreview.h"
#include "preview/uPreviewContact.h"
#include "preview/uPreviewIcon.h"
#include "preview/uPreviewLink.h"
#include "preview/uPreviewMail.h"
#include "preview/uPreview_main.h"

using namespace previewtest;

namespace {
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Headers in ISO-8859-1, windows-1251, UTF-8 and KOI8-R; a quoted-printable body in
// ISO-8859-15; two Base64 attachments, one of them named to climb out of a folder.
const char kMulti[] =
    "From: =?ISO-8859-1?Q?Zo=EB_M=FCller?= <zoe@example.com>\r\n"
    "To: =?windows-1251?B?0eXw4+Xp?= <sergey@example.com>, =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>\r\n"
    "Subject: =?KOI8-R?B?8NLJ18XULCDNydI=?=\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=iso-8859-15\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Caf=E9 for 5 =A4 at Z=FCrich, a long line that goes on and on and is cut by=\r\n"
    " a soft break.\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream; name=\"../../x\"\r\n"
    "Content-Disposition: attachment; filename=\"../../x\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "cGF5bG9hZCBvZiB4Cg==\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=windows-1251; name=\"notes.txt\"\r\n"
    "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "x+Ds5fLq6Dog7O7r7uruLCD16+Xh\r\n"
    "--b1--\r\n";

QByteArray HtmlMessage(const QString& localPicture, const QByteArray& png) {
    return QByteArray("From: ann@example.com\r\nTo: bob@example.com\r\nSubject: Pictures\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n"
                      "--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                      "<html><body><p>Look</p>"
                      "<img src=\"http://127.0.0.1:9/track.png\">"
                      "<img src=\"file://") +
           localPicture.toUtf8() +
           "\"><img src=\"" + QFileInfo(localPicture).fileName().toUtf8() +
           "\"><img src=\"cid:logo1\"><a href=\"file:///etc/passwd\">link</a></body></html>\r\n"
           "--r\r\nContent-Type: image/png; name=\"logo.png\"\r\nX-Attachment-Id: logo1\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           png.toBase64() + "\r\n--r--\r\n";
}

QByteArray ContactXml(const QByteArray& jpeg) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<c:contact xmlns:c=\"http://schemas.example.com/Contact\">"
           "<c:NameCollection><c:Name><c:GivenName>Ann</c:GivenName><c:FamilyName>Lee</c:FamilyName></c:Name></c:NameCollection>"
           "<c:PhoneNumberCollection><c:PhoneNumber><c:Number>+1 555 0100</c:Number></c:PhoneNumber></c:PhoneNumberCollection>"
           "<c:PhysicalAddressCollection>"
           "<c:PhysicalAddress><c:LabelCollection><c:Label>Business</c:Label></c:LabelCollection><c:Street>1 Main St</c:Street></c:PhysicalAddress>"
           "<c:PhysicalAddress><c:LabelCollection><c:Label>Business</c:Label></c:LabelCollection><c:Street>2 Side St</c:Street></c:PhysicalAddress>"
           "<c:PhysicalAddress><c:Street>Home Lane</c:Street></c:PhysicalAddress>"
           "<c:PhysicalAddress><c:Street>Second Home</c:Street></c:PhysicalAddress>"
           "</c:PhysicalAddressCollection>"
           "<c:PhotoCollection><c:Photo><c:Value>" + jpeg.toBase64() + "</c:Value></c:Photo></c:PhotoCollection>"
           "</c:contact>";
}

std::string Msg(const char* from, const char* subject) { return mailbuild::Message(from, subject, "Body of " + std::string(subject)); }

// A message of about a megabyte whose body is Body repeated, in the set Charset (none: no
// charset parameter), with Stray put in once near its beginning.
QByteArray LongBody(const char* Charset, const QByteArray& Body, const QByteArray& Stray) {
    QByteArray text = Body + Stray + Body;
    while (text.size() < 1100 * 1024) text += Body;
    const QByteArray type = Charset ? QByteArray("text/plain; charset=") + Charset : QByteArray("text/plain");
    return "From: ann@example.com\r\nTo: bob@example.com\r\nSubject: Long\r\nMIME-Version: 1.0\r\nContent-Type: " + type +
           "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text + "\r\n";
}

// A message whose attachments' names meet in one folder: the same name twice, a name that
// climbs out of the folder, one with a folder, one far too long for a file system.
QByteArray ClashingAttachments(const QByteArray& LongName) {
    QByteArray m = "From: ann@example.com\r\nTo: bob@example.com\r\nSubject: Files\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nFiles.\r\n";
    const QByteArray names[] = {"a.txt", "a.txt", "../a.txt", "sub/b.txt", LongName};
    for (int i = 0; i < 5; ++i)
        m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + names[i] +
             "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + QByteArray("part " + QByteArray::number(i)).toBase64() + "\r\n";
    return m + "--b--\r\n";
}

// What a mailbox's bodies hold that a reader cutting at every "From" would cut at.
enum class TBodyKind { QuotedFrom, FromInText, QuotedReply };

// The body of message i of a mailbox, its lines ended by LF.
std::string MailboxBody(TBodyKind Kind, int i) {
    const std::string n = std::to_string(i);
    switch (Kind) {
    case TBodyKind::QuotedFrom:
        return "Hello from " + n + ".\n>From the minutes of the meeting:\n>From now on we meet on Mondays.\nRegards, Sender " + n;
    case TBodyKind::FromInText: return "Short note number " + n + ", written on the train home.\n\nSent From my phone";
    case TBodyKind::QuotedReply:
        return "Thanks, " + n + ".\n\n-----Original Message-----\nFrom: Bob <bob@example.com>\nSent: Monday, December 14, 2026\n"
               "To: Sender " + n + "\nSubject: Note " + n + "\n\nCan you send the figures?";
    }
    return {};
}

constexpr int kBoxMessages = 20;

// Text with each LF replaced by End.
std::string WithLineEnds(const std::string& Text, const std::string& End) {
    std::string out;
    for (char c : Text) out += c == '\n' ? End : std::string(1, c);
    return out;
}

// A mailbox of kBoxMessages messages with such bodies, as mailbox files write them: each
// after its separator line and followed by a blank line; every line ended by End.
std::string TroubleMailbox(TBodyKind Kind, const std::string& End) {
    std::string box;
    for (int i = 1; i <= kBoxMessages; ++i) {
        const std::string n = std::to_string(i);
        box += "From sender" + n + "@example.com Mon Dec 14 10:00:00 2026\nFrom: Sender " + n + " <sender" + n +
               "@example.com>\nTo: bob@example.com\nSubject: Note " + n +
               "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n" + MailboxBody(Kind, i) + "\n\n";
    }
    return WithLineEnds(box, End);
}

struct TMailboxCase {
    const char* Name;
    TBodyKind Kind;
    const char* End;
};
// Every kind of body in files without an extension and named as mailboxes, with lines ended
// by LF, CR LF and CR alone.
const TMailboxCase kMailboxCases[] = {
    {"Quoted", TBodyKind::QuotedFrom, "\n"},        {"Quoted-CRLF.mbox", TBodyKind::QuotedFrom, "\r\n"},
    {"Quoted-CR", TBodyKind::QuotedFrom, "\r"},     {"Phone.mbox", TBodyKind::FromInText, "\n"},
    {"Phone-CRLF", TBodyKind::FromInText, "\r\n"},  {"Phone-CR.mbox", TBodyKind::FromInText, "\r"},
    {"Replies", TBodyKind::QuotedReply, "\n"},      {"Replies-CRLF.mbox", TBodyKind::QuotedReply, "\r\n"},
    {"Replies-CR", TBodyKind::QuotedReply, "\r"},
};

// Bytes of every value, and the text of a line long enough to need soft breaks.
std::string AttachedBytes() {
    std::string b = "Caf\xC3\xA9 = 100%, tabs\tand trailing blanks   ";
    for (int i = 0; i < 256; ++i) b += char(i);
    return b + std::string(150, 'q') + "=end";
}

// Quoted-printable of Bytes with every line end, CR and LF escaped (no hard breaks), soft
// breaks ("=" then End) every 70 characters.
std::string QuotedPrintable(const std::string& Bytes, const std::string& End) {
    std::string out;
    size_t line = 0;
    for (char ch : Bytes) {
        const auto c = uint8_t(ch);
        char piece[4];
        if (c >= 33 && c <= 126 && c != '=') std::snprintf(piece, sizeof piece, "%c", c);
        else std::snprintf(piece, sizeof piece, "=%02X", c);
        if (line + std::strlen(piece) > 70) {
            out += "=" + End;
            line = 0;
        }
        out += piece;
        line += std::strlen(piece);
    }
    return out;
}

// A message with a quoted-printable body and a quoted-printable attachment (AttachedBytes);
// its header lines ended by HeadEnd, the rest by BodyEnd.
std::string QuotedPrintableMail(const std::string& HeadEnd, const std::string& BodyEnd) {
    std::string head = "From: Ann <ann@example.com>\nTo: bob@example.com\nSubject: Figures\nMIME-Version: 1.0\n"
                       "Content-Type: multipart/mixed; boundary=\"b\"\n\n";
    std::string body = "--b\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
                       "Caf=C3=A9 au lait, a long line that goes on and on until it is cut by a so=\nft break.\n"
                       "Second line =3D two.\n"
                       "--b\nContent-Type: application/octet-stream; name=\"data.bin\"\n"
                       "Content-Disposition: attachment; filename=\"data.bin\"\nContent-Transfer-Encoding: quoted-printable\n\n" +
                       QuotedPrintable(AttachedBytes(), "\n") + "\n--b--\n";
    return WithLineEnds(head, HeadEnd) + WithLineEnds(body, BodyEnd);
}
const char kQuotedPrintableBody[] = "Café au lait, a long line that goes on and on until it is cut by a soft break.\nSecond line = two.";

// An HTML body in windows-1251 whose character set only its <meta> tag names.
QByteArray MetaCharsetMail() {
    return "From: ann@example.com\r\nTo: bob@example.com\r\nSubject: Meta\r\nMIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n"
           "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></head>"
           "<body><p>\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0</p></body></html>\r\n";
}

// ---- Message shapes of everyday mail, as mail programs write them.

// A MIME part: its header lines, a blank line, its body.
std::string MimePart(const std::string& Headers, const std::string& Body) { return Headers + "\r\n" + Body; }

// A multipart part of the given parts.
std::string Multipart(const std::string& Subtype, const std::string& Boundary, const std::vector<std::string>& Parts,
                      const std::string& Extra = {}) {
    std::string m = "Content-Type: multipart/" + Subtype + "; boundary=\"" + Boundary + "\"" + Extra + "\r\n\r\n";
    for (const std::string& p : Parts) m += "--" + Boundary + "\r\n" + p + "\r\n";
    return m + "--" + Boundary + "--\r\n";
}

std::string TextPart(const char* Subtype, const std::string& Text, const std::string& More = {}) {
    return MimePart("Content-Type: text/" + std::string(Subtype) + "; charset=utf-8\r\n" + More, Text + "\r\n");
}

// A message of the given subject whose top part is Part.
std::string ShapeMessage(const std::string& Subject, const std::string& Part) {
    return "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: " + Subject + "\r\nMIME-Version: 1.0\r\n" + Part;
}

// A picture of one colour in Format (PNG or JPEG).
std::string PictureOf(const QColor& Color, const char* Format = "PNG") {
    QImage pic(16, 16, QImage::Format_RGB32);
    pic.fill(Color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    pic.save(&buf, Format, 95);
    return bytes.toStdString();
}

std::string PicturePart(const std::string& Headers, const QColor& Color) {
    return MimePart("Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n" + Headers,
                    QByteArray::fromStdString(PictureOf(Color)).toBase64().toStdString() + "\r\n");
}

// A message forwarded inside another: its own text and a file of its own.
const std::string kInnerMessage =
    "From: Carl <carl@example.com>\r\nTo: ann@example.com\r\nSubject: Quarterly figures\r\nMIME-Version: 1.0\r\n" +
    Multipart("mixed", "inner", {TextPart("plain", "Inner text of the figures."),
                                 MimePart("Content-Type: application/pdf; name=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n",
                                          "JVBERi0xLjQK\r\n")});
std::string DigestMessage(const char* Subject) {
    return "From: list@example.com\r\nTo: bob@example.com\r\nSubject: " + std::string(Subject) +
           "\r\nContent-Type: text/plain\r\n\r\n" + Subject + " text of the digest.\r\n";
}

struct TShape {
    const char* File;
    std::string Message;
    QStringList Shown;     // what the body shows, in this order
    QStringList Hidden;    // what it never shows
    bool Html;
    QStringList Attachments;
    std::map<int, std::string> Messages;  // the bytes each attached message saves
};

const std::vector<TShape>& Shapes() {
    static const std::vector<TShape> shapes = {
        {"INVITE.EML",
         ShapeMessage("Planning", Multipart("mixed", "m", {Multipart("alternative", "a", {TextPart("plain", "Planning meeting at noon in room 4."),
                                                                                          TextPart("html", "<p>Planning meeting <b>at noon</b> in room 4.</p>"),
                                                                                          TextPart("calendar", "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nEND:VCALENDAR", "")}),
                                                           MimePart("Content-Type: application/ics; name=\"invite.ics\"\r\n", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n")})),
         {"Planning meeting at noon in room 4."}, {"VCALENDAR"}, true, {"invite.ics"}, {}},
        {"LIST.EML",
         ShapeMessage("Minutes", Multipart("mixed", "m", {TextPart("plain", "Hello list, the minutes follow."),
                                                          TextPart("plain", "To leave the list, write to <leave@lists.example.com>.",
                                                                   "Content-Disposition: inline\r\n")})),
         {"Hello list, the minutes follow.", "To leave the list, write to <leave@lists.example.com>."}, {}, false, {}, {}},
        {"LISTHTML.EML",
         ShapeMessage("Minutes", Multipart("mixed", "m", {Multipart("alternative", "a", {TextPart("plain", "Hello list"),
                                                                                         TextPart("html", "<p>Hello <i>list</i>, in HTML.</p>")}),
                                                          TextPart("plain", "To leave the list, write to <leave@lists.example.com>.")})),
         {"Hello list, in HTML.", "To leave the list, write to <leave@lists.example.com>."}, {}, true, {}, {}},
        {"INLINE.EML",
         ShapeMessage("Picture", Multipart("alternative", "a", {TextPart("plain", "Before the picture. After the picture."),
                                                                Multipart("mixed", "m", {TextPart("html", "<html><body><p>Before the picture.</p></body></html>"),
                                                                                         PicturePart("Content-Disposition: inline; filename=\"pic.png\"\r\n"
                                                                                                     "Content-ID: <pic1@example.com>\r\n", Qt::red),
                                                                                         TextPart("html", "<html><body><p>After the picture.</p></body></html>")})})),
         {"Before the picture.", "After the picture."}, {}, true, {"pic.png"}, {}},
        {"DIGEST.EML",
         ShapeMessage("Digest", Multipart("mixed", "m", {TextPart("plain", "Today's topics: 1. Alpha 2. Beta"),
                                                         Multipart("digest", "d", {"\r\n" + DigestMessage("Alpha"), "\r\n" + DigestMessage("Beta")})})),
         {"Today's topics: 1. Alpha 2. Beta"}, {"text of the digest"}, false, {"Alpha.eml", "Beta.eml"},
         {{0, DigestMessage("Alpha")}, {1, DigestMessage("Beta")}}},
        {"FWD.EML",
         ShapeMessage("Fwd: figures", Multipart("mixed", "m", {TextPart("plain", "See the figures below."),
                                                               MimePart("Content-Type: message/rfc822\r\n", kInnerMessage)})),
         {"See the figures below."}, {"Inner text"}, false, {"Quarterly figures.eml"}, {{0, kInnerMessage}}},
        {"FWDTEXT.EML",
         ShapeMessage("Fwd: figures and notes", Multipart("mixed", "m", {TextPart("plain", "The figures and my notes."),
                                                                         MimePart("Content-Type: message/rfc822\r\n", kInnerMessage),
                                                                         TextPart("plain", "Loose notes, sent as a file.",
                                                                                  "Content-Disposition: attachment\r\n")})),
         {"The figures and my notes."}, {"Inner text", "Loose notes"}, false, {"Quarterly figures.eml", "attachment.txt"},
         {{0, kInnerMessage}, {1, "Loose notes, sent as a file.\r\n"}}},
        {"FWDNAME.EML",
         ShapeMessage("Fwd: figures", Multipart("mixed", "m", {TextPart("plain", "Forwarded as a file."),
                                                               MimePart("Content-Type: message/rfc822; name=\"old mail.eml\"\r\n"
                                                                        "Content-Disposition: attachment; filename=\"old mail.eml\"\r\n",
                                                                        kInnerMessage)})),
         {"Forwarded as a file."}, {"Inner text"}, false, {"old mail.eml"}, {{0, kInnerMessage}}},
        {"SIGNED.EML",
         ShapeMessage("Signed", Multipart("signed", "s", {TextPart("plain", "Signed words."),
                                                          MimePart("Content-Type: application/pgp-signature; name=\"signature.asc\"\r\n",
                                                                   "-----BEGIN PGP SIGNATURE-----\r\nAAAA\r\n-----END PGP SIGNATURE-----\r\n")},
                                          "; protocol=\"application/pgp-signature\"; micalg=pgp-sha256")),
         {"Signed words."}, {"PGP"}, false, {"signature.asc"}, {}},
        {"ALT.EML",
         ShapeMessage("Both", Multipart("alternative", "a", {TextPart("plain", "Plain words."), TextPart("html", "<p>Rich <b>words</b>.</p>")})),
         {"Rich words."}, {"Plain words."}, true, {}, {}},
        {"SINGLE.EML", ShapeMessage("One", TextPart("plain", "Just one part.")), {"Just one part."}, {}, false, {}, {}},
    };
    return shapes;
}

// Where the shape's texts are not as they should be: empty when all are.
QString ShapeFault(const TShape& Shape, const QString& Shown, bool Html, const QStringList& Attachments) {
    QString fault;
    qsizetype at = 0;
    for (const QString& t : Shape.Shown) {
        const qsizetype found = Shown.indexOf(t, at);
        if (found < 0) fault += " missing or out of order: \"" + t + "\";";
        else at = found + t.size();
    }
    for (const QString& t : Shape.Hidden)
        if (Shown.contains(t)) fault += " shows \"" + t + "\";";
    if (Html != Shape.Html) fault += QStringLiteral(" HTML %1;").arg(Html);
    if (Attachments != Shape.Attachments) fault += " attachments " + Attachments.join('|') + ";";
    return fault.isEmpty() ? fault : QString::fromLatin1(Shape.File) + ":" + fault + " shown: " + Shown.left(300);
}

// The body's text as the view shows it.
QString ShownBody(const TMail& Mail) {
    const QString body = QString::fromStdString(Mail.Text.Body);
    return Mail.Text.IsHtml ? HtmlToPlainText(TfrPreviewMail::PrepareHtml(Mail.Text.Body)) : QString(body).replace("\r\n", "\n");
}

// Pictures an HTML body names by Content-ID only, by "X-Attachment-Id:", by neither (the third
// picture asked for: the third attachment), and by the Content-ID of a part without a name.
std::string PicturesMessage() {
    return ShapeMessage(
        "Newsletter",
        Multipart("related", "r",
                  {TextPart("html", "<p>Red <img src=\"cid:red.1@example.com\"> green <img src=\"cid:green-id\"> blue "
                                    "<img src=\"blue.png\"> yellow <img src=\"cid:yellow@example.com\"></p>"),
                   PicturePart("Content-Disposition: inline; filename=\"red.png\"\r\nContent-ID: <red.1@example.com>\r\n", Qt::red),
                   PicturePart("Content-Disposition: inline; filename=\"green.png\"\r\nX-Attachment-Id: green-id\r\nContent-ID: <other@example.com>\r\n",
                               Qt::green),
                   PicturePart("Content-Disposition: inline; filename=\"blue.png\"\r\n", Qt::blue),
                   PicturePart("Content-ID: <yellow@example.com>\r\n", Qt::yellow)}));
}
const std::pair<const char*, QColor> kPictureSources[] = {
    {"cid:red.1@example.com", Qt::red}, {"cid:green-id", Qt::green}, {"blue.png", Qt::blue}, {"cid:yellow@example.com", Qt::yellow}};

// ---- Pictures pasted into a mail's text, as a desktop mail program writes them: an
// alternative of the plain text and a mixed (or related) part of HTML pieces with each
// picture (inline, with a file name, no Content-ID) between two of them.

const QColor kPastedColors[] = {QColor(220, 30, 30), QColor(30, 160, 40), QColor(40, 60, 220)};

struct TPasted {
    const char* Subject;
    const char* Kind;        // the multipart of the HTML pieces: mixed or related
    std::vector<bool> Jpeg;  // for each picture: a JPEG, else a PNG
    bool NamedInText;        // the first piece names the first picture by its Content-ID
    bool Plain;              // the pieces are plain text, not HTML
};
const TPasted kPasted[] = {
    {"One picture", "mixed", {false}, false, false},
    {"Two pictures", "related", {false, true}, false, false},
    {"Three pictures", "mixed", {true, false, true}, false, false},
    {"Named in the text", "related", {false}, true, false},
    {"Between plain texts", "mixed", {true}, false, true},
};

// Message Row of kPasted, its lines ended by End ("\r\n" or "\n").
std::string PastedMessage(const TPasted& Row, const std::string& End) {
    std::vector<std::string> pieces;
    std::string plain;
    for (size_t i = 0; i <= Row.Jpeg.size(); ++i) {
        const std::string piece = "Piece " + std::to_string(i);
        plain += piece + "\r\n";
        const std::string named = Row.NamedInText && i == 0 ? " <img src=\"cid:pasted0@example.com\">" : "";
        pieces.push_back(Row.Plain ? TextPart("plain", piece) : TextPart("html", "<html><body><p>" + piece + named + "</p></body></html>"));
        if (i == Row.Jpeg.size()) break;
        const bool jpeg = Row.Jpeg[i];
        const std::string file = "picture" + std::to_string(i) + (jpeg ? ".jpg" : ".png");
        const std::string bytes = PictureOf(kPastedColors[i], jpeg ? "JPG" : "PNG");
        pieces.push_back(MimePart(std::string("Content-Type: ") + (jpeg ? "image/jpeg" : "image/png") + "; name=\"" + file +
                                      "\"\r\nContent-Disposition: inline; filename=\"" + file +
                                      "\"\r\nContent-Transfer-Encoding: base64\r\n" +
                                      (Row.NamedInText ? "Content-ID: <pasted" + std::to_string(i) + "@example.com>\r\n" : ""),
                                  QByteArray::fromStdString(bytes).toBase64().toStdString() + "\r\n"));
    }
    std::string m = ShapeMessage(Row.Subject, Multipart("alternative", "alt", {TextPart("plain", plain), Multipart(Row.Kind, "pieces", pieces)}));
    std::string out;
    for (size_t i = 0; i < m.size(); ++i) {
        if (m.compare(i, 2, "\r\n") == 0) {
            out += End;
            ++i;
        } else {
            out += m[i];
        }
    }
    return out;
}

// What the page shows of Row, in order: its pieces of text, and each picture between them.
QStringList PastedItems(const TPasted& Row) {
    QStringList items;
    for (size_t i = 0; i <= Row.Jpeg.size(); ++i) {
        items << QStringLiteral("Piece %1").arg(i);
        if (i < Row.Jpeg.size()) items << QStringLiteral("[picture %1]").arg(kPastedColors[i].name());
    }
    return items;
}

// The texts and pictures of the page a view shows, in the document's order: a picture as
// "[picture #rrggbb]" with the colour of the image its resource gives (a colour near one of
// kPastedColors as that one: JPEG is not exact), "[picture none]" where it gives none.
QStringList PageItems(QTextDocument* Doc) {
    QStringList items;
    for (QTextBlock b = Doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isImageFormat()) {
                for (const QString& t : f.text().split(QChar::LineSeparator))
                    if (!t.trimmed().isEmpty()) items << t.trimmed();
                continue;
            }
            const QImage img = Doc->resource(QTextDocument::ImageResource, QUrl(f.charFormat().toImageFormat().name())).value<QImage>();
            QString colour = QStringLiteral("none");
            if (!img.isNull() && img.width() > 1) {
                const QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
                colour = c.name();
                for (const QColor& k : kPastedColors)
                    if (std::abs(c.red() - k.red()) < 24 && std::abs(c.green() - k.green()) < 24 && std::abs(c.blue() - k.blue()) < 24)
                        colour = k.name();
            }
            items << QStringLiteral("[picture %1]").arg(colour);
        }
    }
    return items;
}

// Messages forwarded without file names whose subjects hold path separators and a colon,
// and the names they are saved under: the whole subject, those written "_".
std::string SubjectMessage(const std::string& Subject) {
    return "From: Carl <carl@example.com>\r\nTo: ann@example.com\r\nSubject: " + Subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nText of " + Subject + "\r\n";
}
const std::pair<const char*, const char*> kSubjectNames[] = {
    {"=?UTF-8?B?0J7RgtGH0ZHRgiAyMDI1LzAxOiDQuNGC0L7Qs9C4?=", "Отчёт 2025_01_ итоги.eml"},
    {"Back\\slash\\name", "Back_slash_name.eml"},
    {"Time 10:30", "Time 10_30.eml"},
    {"../../etc/passwd", "_.._etc_passwd.eml"},
};
std::string SubjectsMessage() {
    std::vector<std::string> parts = {TextPart("plain", "Four reports.")};
    for (const auto& [subject, name] : kSubjectNames) parts.push_back(MimePart("Content-Type: message/rfc822\r\n", SubjectMessage(subject)));
    return ShapeMessage("Reports", Multipart("mixed", "m", parts));
}

}  // namespace

class TestPreviewMail : public QObject {
    Q_OBJECT
    QTemporaryDir runtime;
    QTemporaryDir work;
    bool haveTools = false;
    QString image;
    QString localPicture;

    bool OpenImage(TfMain& form) {
        const bool listed = previewtest::OpenImage(form, image, [] { return FileByName("MULTI.EML") >= 0; });
        if (!form.blnPreview) form.actPreview->trigger();
        return listed;
    }

    // Opens the image Name in the form with the preview on: made once (into Image), in a
    // folder of that name, of the files Make writes there and lists; Last is awaited in the
    // file list.
    bool OpenMadeImage(TfMain& form, QString& Image, const QString& Name, const std::function<QStringList(const QDir&)>& Make,
                       const char* Last) {
        if (Image.isEmpty()) {
            const QDir d(work.filePath(Name));
            if (!QDir().mkpath(d.path())) return false;
            const QStringList files = Make(d);
            if (!MakeFatImage(d.path(), Name + ".img", 40, 32, Name.toUpper(), files)) return false;
            Image = d.filePath(Name + ".img");
        }
        const bool listed = previewtest::OpenImage(form, Image, [Last] { return FileByName(Last) >= 0; });
        if (!form.blnPreview) form.actPreview->trigger();
        return listed;
    }

    // A second image of mailboxes whose bodies hold "From" and of mails whose line ends
    // differ (kMailboxCases, CRQP.EML, CRHEAD.EML, META.EML).
    QString boxImage;
    bool OpenBoxImage(TfMain& form) {
        return OpenMadeImage(form, boxImage, QStringLiteral("boxes"), [](const QDir& d) {
            QStringList files;
            for (const TMailboxCase& c : kMailboxCases) {
                Write(d.filePath(c.Name), QByteArray::fromStdString(TroubleMailbox(c.Kind, c.End)));
                files << c.Name;
            }
            Write(d.filePath("CRQP.EML"), QByteArray::fromStdString(QuotedPrintableMail("\r", "\r")));
            Write(d.filePath("CRHEAD.EML"), QByteArray::fromStdString(QuotedPrintableMail("\r", "\n")));
            Write(d.filePath("META.EML"), MetaCharsetMail());
            return files << "CRQP.EML" << "CRHEAD.EML" << "META.EML";
        }, "META.EML");
    }

    // A third image of the message shapes (Shapes) and the pictures' message (PICS.EML).
    QString shapeImage;
    bool OpenShapeImage(TfMain& form) {
        return OpenMadeImage(form, shapeImage, QStringLiteral("shapes"), [](const QDir& d) {
            QStringList files;
            for (const TShape& c : Shapes()) {
                Write(d.filePath(c.File), QByteArray::fromStdString(c.Message));
                files << c.File;
            }
            Write(d.filePath("PICS.EML"), QByteArray::fromStdString(PicturesMessage()));
            return files << "PICS.EML";
        }, "PICS.EML");
    }

    // A fourth image of pasted pictures: each row of kPasted as a single mail with CR LF and
    // with LF line ends (P<row>CRLF.EML, P<row>LF.EML), all rows in a mailbox with LF named
    // "amazon.de" and one with CR LF named "2024.Q4", each beside its index, the first again
    // as "notes.de" with no index beside it, and the forwarded subjects (SUBJECTS.EML).
    QString pastedImage;
    bool OpenPastedImage(TfMain& form) {
        return OpenMadeImage(form, pastedImage, QStringLiteral("pasted"), [](const QDir& d) {
            QStringList files;
            std::vector<std::string> messages;
            for (size_t r = 0; r < std::size(kPasted); ++r) {
                for (const char* end : {"CRLF", "LF"}) {
                    const QString name = QStringLiteral("P%1%2.EML").arg(r).arg(QLatin1String(end));
                    Write(d.filePath(name), QByteArray::fromStdString(PastedMessage(kPasted[r], end[0] == 'C' ? "\r\n" : "\n")));
                    files << name;
                }
                messages.push_back(PastedMessage(kPasted[r], "\r\n"));
            }
            const QByteArray crlf = QByteArray::fromStdString(mailbuild::Mailbox(messages));
            const QByteArray lf = QByteArray(crlf).replace("\r\n", "\n");
            const QByteArray index = "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> >\n";
            for (const auto& [name, bytes] : {std::pair{"amazon.de", lf}, {"2024.Q4", crlf}, {"notes.de", lf}, {"amazon.de.msf", index},
                                              {"2024.Q4.msf", index}}) {
                Write(d.filePath(name), bytes);
                files << name;
            }
            Write(d.filePath("SUBJECTS.EML"), QByteArray::fromStdString(SubjectsMessage()));
            return files << "SUBJECTS.EML";
        }, "SUBJECTS.EML");
    }

    // Save All Attachments of the shown message into Folder (made first), its folder dialog
    // answered (Dialogs counts them, Report keeps the report): the files saved there by name.
    QStringList SaveAllInto(TfMain& form, const QString& Folder, int& Dialogs, QString& Report) {
        if (!QDir().mkpath(Folder)) return {};
        AnswerFolderDialog(Folder, Dialogs, Report);
        Pane(form)->actMailSaveAllAttach->trigger();
        return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // Saves attachment Row of the shown message through the Save command into Folder under
    // the name its dialog proposes; Seen gets that name, then the report ("report:" and its text).
    void SaveAttachmentInto(TfMain& form, int Row, const QString& Folder, QStringList& Seen) {
        MailFrame(form)->lvAttach->setCurrentRow(Row);
        AnswerSaveDialogs(Folder, Seen);
        Pane(form)->actMailSaveAttach->trigger();
        QTRY_VERIFY(Seen.size() == 2);
    }

    static TfrPreviewMail* MailFrame(TfMain& form) {
        return static_cast<TfrPreviewMail*>(Pane(form)->frPreview_main->Previewer(ptMail));
    }

    void Select(TfMain& form, const char* name) {
        const int n = FileByName(name);
        QVERIFY2(n >= 0, name);
        previewtest::Select(form, n);
    }

    // Answers the next save dialog: checks the proposed name, then saves in Folder under it
    // (or cancels); then closes the report box that follows.
    void AnswerSaveDialogs(const QString& Folder, QStringList& Proposed, int CancelAt = -1) {
        auto* t = new QTimer(this);
        t->setInterval(30);
        connect(t, &QTimer::timeout, this, [=, &Proposed] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* dlg = qobject_cast<QFileDialog*>(w)) {
                auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                const QString name = edit ? edit->text() : QString();
                Proposed << name;
                if (Proposed.size() - 1 == CancelAt) {
                    dlg->reject();
                } else {
                    dlg->setDirectory(Folder);
                    dlg->selectFile(name);
                    QMetaObject::invokeMethod(dlg, "accept");
                }
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                box->setProperty("seen", box->text());
                Proposed << QStringLiteral("report:") + box->text();
                box->accept();
                t->deleteLater();
            }
        });
        t->start();
    }

    // Answers every folder dialog of Save All Attachments with Folder (counting them), and
    // keeps the text of the report that follows. The dialog is the real one: it is found
    // and set, never replaced.
    void AnswerFolderDialog(const QString& Folder, int& Dialogs, QString& Report) {
        auto* t = new QTimer(this);
        t->setInterval(30);
        connect(t, &QTimer::timeout, this, [=, &Dialogs, &Report] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* dlg = qobject_cast<QFileDialog*>(w)) {
                if (dlg->property("answered").toBool()) return;
                dlg->setProperty("answered", true);
                ++Dialogs;
                QVERIFY(dlg->fileMode() == QFileDialog::Directory);
                dlg->setDirectory(Folder);
                QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                Report = box->text();
                box->accept();
                t->deleteLater();
            }
        });
        t->start();
    }

private slots:
    void initTestCase() {
        QVERIFY(SetUpMainFormEnvironment(runtime.path(), work.path()));
        const QString d = work.path();
        haveTools = Sh(d, QStringLiteral("command -v mkfs.fat && command -v mcopy && command -v mdel"));
        if (!haveTools) return;
        QImage pic(16, 16, QImage::Format_RGB32);
        pic.fill(Qt::red);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        QVERIFY(pic.save(&buf, "PNG"));
        // The picture on this computer's disk that found data names: green, where the
        // attached picture is red.
        localPicture = work.filePath(QStringLiteral("local.png"));
        QImage local(16, 16, QImage::Format_RGB32);
        local.fill(Qt::green);
        QVERIFY(local.save(localPicture, "PNG"));
        Write(work.filePath("MULTI.EML"), kMulti);
        Write(work.filePath("HTML.EML"), HtmlMessage(localPicture, png));
        Write(work.filePath("Inbox"), QByteArray::fromStdString(mailbuild::Mailbox(
                                          {Msg("one@example.com", "First"), Msg("two@example.com", "Second"), Msg("three@example.com", "Third")})));
        Write(work.filePath("MESSAGES.TBB"), QByteArray::fromStdString(mailbuild::MessageBase(
                                                 {{Msg("a@example.com", "Alpha")}, {Msg("b@example.com", "Beta")}, {Msg("c@example.com", "Gamma")}})));
        Write(work.filePath("HEADERS.TBN"),
              QByteArray::fromStdString(mailbuild::HeaderBase({{{6, "ann@example.com"}, {15, "bob@example.com"},
                                                                {13, "=?UTF-8?B?0J/RgNC40LLQtdGC?="}, {1, "a.txt\r\nb.pdf"}}})));
        QImage blue(64, 64, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QByteArray jpeg;
        QBuffer jbuf(&jpeg);
        jbuf.open(QIODevice::WriteOnly);
        QVERIFY(blue.save(&jbuf, "JPG"));
        Write(work.filePath("ANN.CONTACT"), ContactXml(jpeg));
        Write(work.filePath("PEOPLE.VCF"), QByteArray("BEGIN:VCARD\r\nFN:Bob Stone\r\nEMAIL:bob@example.com\r\nPHOTO;VALUE=URL:") +
                                                 localPicture.toUtf8() +
                                                 "\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Lee;Ann;;;\r\nTEL:123\r\nEND:VCARD\r\n"
                                                 "BEGIN:VCARD\r\nFN:Cara\r\nEND:VCARD\r\n");
        // The same mailbox named as one.
        Write(work.filePath("Saved.mbox"), QByteArray::fromStdString(mailbuild::Mailbox(
                                               {Msg("one@example.com", "First"), Msg("two@example.com", "Second"), Msg("three@example.com", "Third")})));
        const QByteArray utf8 = "Zürich café, naïve façade; ";
        Write(work.filePath("UTF8.EML"), LongBody("utf-8", utf8, "\xFF"));
        Write(work.filePath("NOSET.EML"), LongBody(nullptr, utf8, "\xFF"));
        Write(work.filePath("LEGACY.EML"), LongBody(nullptr, "Z\xFC" "rich caf\xE9, na\xEF" "ve fa\xE7" "ade; ", ""));
        Write(work.filePath("CP1251.EML"), LongBody("windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0; ", ""));
        Write(work.filePath("CLASH.EML"), ClashingAttachments(QByteArray(300, 'n') + ".txt"));
        image = work.filePath(QStringLiteral("mail.img"));
        QVERIFY(MakeFatImage(d, QStringLiteral("mail.img"), 40, 32, QStringLiteral("MAIL"),
                             {"MULTI.EML", "HTML.EML", "Inbox", "MESSAGES.TBB", "HEADERS.TBN", "ANN.CONTACT", "PEOPLE.VCF",
                              "Saved.mbox", "UTF8.EML", "NOSET.EML", "LEGACY.EML", "CP1251.EML", "CLASH.EML"}));
    }

    void init() {
        if (!haveTools) QSKIP("mkfs.fat or mtools is missing: no fixture image");
        ResetSession();
    }

    void multipartMessageShowsDecodedTextAndSavesAttachmentsInsideTheFolder() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        QVERIFY(mail);
        Select(*form, "MULTI.EML");
        QCOMPARE(Pane(*form)->frPreview_main->PreviewType(), ptMail);
        QVERIFY(mail->isVisible());
        QCOMPARE(mail->edFrom->text(), QStringLiteral("Zoë Müller <zoe@example.com>"));
        QCOMPARE(mail->edTo->text(), QStringLiteral("Сергей <sergey@example.com>, 山田 <yamada@example.jp>"));
        QCOMPARE(mail->edSubject->text(), QStringLiteral("Привет, мир"));
        QCOMPARE(mail->reMain->toPlainText(),
                 QStringLiteral("Café for 5 € at Zürich, a long line that goes on and on and is cut by a soft break."));
        QVERIFY(mail->reMain->isVisible());
        // A single message: no message list, no status bar.
        QVERIFY(!mail->lvHeaders->isVisible());
        QVERIFY(!mail->sbMain->isVisible());
        QCOMPARE(mail->lvAttach->count(), 2);
        QCOMPARE(mail->lvAttach->item(0)->text(), QStringLiteral("../../x"));
        QVERIFY(mail->sbtnAttach->isVisible());

        // Save the attachment named "../../x" with the pane's command.
        QTemporaryDir out;
        const QString folder = out.filePath(QStringLiteral("a/b"));
        QVERIFY(QDir().mkpath(folder));
        mail->lvAttach->setCurrentRow(0);
        QVERIFY(Pane(*form)->actMailSaveAttach->isEnabled());
        QStringList seen;
        AnswerSaveDialogs(folder, seen);
        Pane(*form)->actMailSaveAttach->trigger();
        QVERIFY2(seen.size() == 2, qPrintable(seen.join('|')));
        QCOMPARE(seen[0], QStringLiteral("x"));
        QVERIFY(seen[1].startsWith("report:"));
        QFile saved(QDir(folder).filePath("x"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("payload of x\n"));
        QVERIFY(!QFile::exists(out.filePath("x")));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);

        // Save all: one question, the folder; both attachments go there.
        QTemporaryDir out2;
        int folderDialogs = 0;
        QString report;
        AnswerFolderDialog(out2.path(), folderDialogs, report);
        Pane(*form)->actMailSaveAllAttach->trigger();
        QCOMPARE(folderDialogs, 1);
        QVERIFY(!report.isEmpty());
        QCOMPARE(QDir(out2.path()).entryList(QDir::Files, QDir::Name), (QStringList{"notes.txt", "x"}));

        // The text attachment in windows-1251 saves its own bytes.
        QTemporaryDir out3;
        mail->lvAttach->setCurrentRow(1);
        seen.clear();
        AnswerSaveDialogs(out3.path(), seen);
        Pane(*form)->actMailSaveAttach->trigger();
        QFile notes(QDir(out3.path()).filePath("notes.txt"));
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QCOMPARE(notes.readAll(), QByteArray::fromBase64("x+Ds5fLq6Dog7O7r7uruLCD16+Xh"));
    }

    void htmlBodyLoadsOnlyAttachedPictures() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        QDir::setCurrent(work.path());  // a relative source would find local.png here
        Select(*form, "HTML.EML");
        QVERIFY(mail->hvMain->isVisible());
        QVERIFY(!mail->reMain->isVisible());
        QVERIFY(mail->hvMain->toPlainText().contains("Look"));
        QTextDocument* doc = mail->hvMain->document();
        const QUrl remote(QStringLiteral("http://127.0.0.1:9/track.png"));
        const QUrl local = QUrl::fromLocalFile(localPicture);
        const QUrl relative(QStringLiteral("local.png"));
        // A source that names no attachment gets the attachment of its request number (or
        // nothing): never the file it names, never anything from outside.
        for (const QUrl& u : {remote, local, relative}) {
            const QVariant r = doc->resource(QTextDocument::ImageResource, u);
            const QImage img = r.value<QImage>();
            QVERIFY2(img.width() <= 1 || img.pixelColor(3, 3) == QColor(Qt::red), qPrintable(u.toString()));
        }
        const QVariant logo = doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("cid:logo1")));
        QVERIFY(logo.canConvert<QImage>());
        QCOMPARE(logo.value<QImage>().pixelColor(3, 3), QColor(Qt::red));
        // A link click opens nothing and leaves the page as it is.
        mail->hvMain->setSource(QUrl(QStringLiteral("file:///etc/passwd")));
        QVERIFY(mail->hvMain->toPlainText().contains("Look"));
        QVERIFY(!mail->hvMain->toPlainText().contains("root:"));

        // The sandbox's rule on its own: without a picture provider nothing loads at all, not
        // even when the view lays the pictures out.
        THtmlSandbox view;
        view.setHtml(QStringLiteral("<img src=\"%1\"><img src=\"local.png\"><img src=\"%2\">").arg(local.toString(), remote.toString()));
        view.resize(200, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (const QUrl& u : {remote, local, relative})
            QVERIFY(view.document()->resource(QTextDocument::ImageResource, u).value<QImage>().width() <= 1);
        THtmlSandboxDocument plain;
        plain.setHtml(QStringLiteral("<img src=\"") + local.toString() + QStringLiteral("\">text"));
        QVERIFY(plain.resource(QTextDocument::ImageResource, local).value<QImage>().width() <= 1);
        QCOMPARE(HtmlToPlainText(QStringLiteral("<p>a<br>b</p>")), QStringLiteral("a\nb"));
    }

    void storesListTheirMessagesNewestInTheFileFirst() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);

        struct Case {
            const char* Name;
            QStringList Subjects;  // top row first
        };
        // A mailbox shows the same whether it has no extension or is named as one.
        const Case cases[] = {{"Inbox", {"Third", "Second", "First"}},
                              {"Saved.mbox", {"Third", "Second", "First"}},
                              {"MESSAGES.TBB", {"Gamma", "Beta", "Alpha"}}};
        for (const Case& c : cases) {
            Select(*form, c.Name);
            QCOMPARE(Pane(*form)->frPreview_main->PreviewType(), ptMail);
            QVERIFY(mail->lvHeaders->isVisible());
            QVERIFY(mail->sbMain->isVisible());
            QCOMPARE(mail->lvHeaders->topLevelItemCount(), int(c.Subjects.size()));
            for (int i = 0; i < c.Subjects.size(); ++i) QCOMPARE(mail->lvHeaders->topLevelItem(i)->text(3), c.Subjects[i]);
            QCOMPARE(mail->edSubject->text(), c.Subjects[0]);
            QVERIFY(mail->reMain->toPlainText().startsWith("Body of " + c.Subjects[0]));
            QCOMPARE(mail->lblStatus->text(), QStringLiteral("Message 1    Total: 3  "));
            mail->lvHeaders->setCurrentItem(mail->lvHeaders->topLevelItem(2));
            QCOMPARE(mail->edSubject->text(), c.Subjects[2]);
            QCOMPARE(mail->lblStatus->text(), QStringLiteral("Message 3    Total: 3  "));
        }

        // A header base: the header fields, no text, no attachment list or button.
        Select(*form, "HEADERS.TBN");
        QCOMPARE(mail->lvHeaders->topLevelItemCount(), 1);
        QCOMPARE(mail->edFrom->text(), QStringLiteral("ann@example.com"));
        QCOMPARE(mail->edTo->text(), QStringLiteral("bob@example.com"));
        QCOMPARE(mail->edSubject->text(), QStringLiteral("Привет"));
        QCOMPARE(mail->lvHeaders->topLevelItem(0)->text(0), QStringLiteral("a.txt, b.pdf"));
        QVERIFY(mail->lblNoText->isVisible());
        QVERIFY(!mail->lvAttach->isVisible());
        QVERIFY(!mail->sbtnAttach->isVisible());
        QVERIFY(!mail->reMain->isVisible() && !mail->hvMain->isVisible());
    }

    // A mailbox lists its own messages whatever their bodies hold (a quoted ">From" line,
    // "From" in a sentence, a quoted reply's "From:" header), its lines ended by LF, CR LF or
    // CR alone, with or without the extension "mbox": each message with its sender and its
    // whole body.
    void mailboxesListTheirOwnMessages() {
        auto form = OpenMainForm();
        QVERIFY(OpenBoxImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        for (const TMailboxCase& c : kMailboxCases) {
            Select(*form, c.Name);
            QVERIFY2(Pane(*form)->frPreview_main->PreviewType() == ptMail, c.Name);
            QVERIFY2(mail->lvHeaders->topLevelItemCount() == kBoxMessages,
                     qPrintable(QStringLiteral("%1: %2 listed").arg(c.Name).arg(mail->lvHeaders->topLevelItemCount())));
            QCOMPARE(mail->lblStatus->text(), QStringLiteral("Message 1    Total: %1  ").arg(kBoxMessages));
            for (int row = 0; row < kBoxMessages; ++row) {
                // The last message of the file comes first.
                const QString n = QString::number(kBoxMessages - row);
                QTreeWidgetItem* item = mail->lvHeaders->topLevelItem(row);
                const QString where = QStringLiteral("%1, message %2").arg(c.Name, n);
                QVERIFY2(item->text(1) == "Sender " + n + " <sender" + n + "@example.com>", qPrintable(where + ": " + item->text(1)));
                QVERIFY2(item->text(3) == "Note " + n, qPrintable(where));
                mail->lvHeaders->setCurrentItem(item);
                QVERIFY2(mail->edFrom->text() == item->text(1), qPrintable(where));
                const QString body = QString::fromStdString(MailboxBody(c.Kind, kBoxMessages - row));
                QTRY_VERIFY2(mail->reMain->toPlainText() == body, qPrintable(where + ": " + mail->reMain->toPlainText()));
            }
        }
    }

    // A quoted-printable body and attachment read the same whatever the mail's line ends:
    // lines ended by CR alone, and headers ended by CR alone over a body ended by LF, show
    // their sender and text and save the attachment's own bytes.
    void quotedPrintableReadsWhateverTheLineEnds() {
        auto form = OpenMainForm();
        QVERIFY(OpenBoxImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        for (const char* name : {"CRQP.EML", "CRHEAD.EML"}) {
            Select(*form, name);
            QVERIFY2(Pane(*form)->frPreview_main->PreviewType() == ptMail, name);
            QCOMPARE(mail->edFrom->text(), QStringLiteral("Ann <ann@example.com>"));
            QCOMPARE(mail->edSubject->text(), QStringLiteral("Figures"));
            QTRY_COMPARE(mail->reMain->toPlainText(), QString::fromUtf8(kQuotedPrintableBody));
            QCOMPARE(mail->lvAttach->count(), 1);
            QTemporaryDir out;
            QStringList seen;
            SaveAttachmentInto(*form, 0, out.path(), seen);
            if (QTest::currentTestFailed()) return;
            QFile saved(QDir(out.path()).filePath("data.bin"));
            QVERIFY2(saved.open(QIODevice::ReadOnly), name);
            QCOMPARE(saved.readAll(), QByteArray::fromStdString(AttachedBytes()));
        }
    }

    // An HTML body whose character set only its <meta> tag names is shown in that set.
    void htmlBodyTakesTheCharacterSetItsMetaTagNames() {
        auto form = OpenMainForm();
        QVERIFY(OpenBoxImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        Select(*form, "META.EML");
        QVERIFY(mail->hvMain->isVisible());
        QTRY_VERIFY2(mail->hvMain->toPlainText().contains(QStringLiteral("Привет, мир")), qPrintable(mail->hvMain->toPlainText()));
    }

    // The readers under the window, as the headless preview runs them: the mailboxes above,
    // held and read where they lie, with their thumbnails (the last message); quoted-printable
    // in every mix of line ends; the character set of an HTML body.
    void mailboxAndBodyReadingRules() {
        for (const TMailboxCase& c : kMailboxCases) {
            const std::string box = TroubleMailbox(c.Kind, c.End);
            const TMailSource held(box);
            const TMailSource read(int64_t(box.size()), [&box](int64_t Start, int64_t Size) {
                return box.substr(size_t(Start), size_t(Size));
            });
            for (const TMailSource* file : {&held, &read}) {
                TMails mails;
                TPreviewMailThunderbird::PreviewFile(*file, mails);
                QVERIFY2(mails.size() == size_t(kBoxMessages), qPrintable(QStringLiteral("%1: %2").arg(c.Name).arg(mails.size())));
                for (int i = 1; i <= kBoxMessages; ++i) {
                    const TMail& m = mails[size_t(i - 1)];
                    const std::string n = std::to_string(i);
                    QCOMPARE(m.Header.sFrom, "Sender " + n + " <sender" + n + "@example.com>");
                    std::string body;
                    TPreviewMailGeneral::ReadBody(file->Slice(m.Attach.iStart, m.Attach.iSize), m.Text, [&body](const char* Data, size_t Size) {
                        body.append(Data, Size);
                        return true;
                    });
                    QCOMPARE(QString::fromStdString(body).replace("\r\n", "\n"), QString::fromStdString(MailboxBody(c.Kind, i)));
                }
                TMail last;
                QVERIFY(TPreviewMailThunderbird::GetThumbnail(*file, last, 4096));
                QCOMPARE(last.Header.sTheme, "Note " + std::to_string(kBoxMessages));
                QCOMPARE(QString::fromStdString(last.Text.Body).replace("\r\n", "\n"),
                         QString::fromStdString(MailboxBody(c.Kind, kBoxMessages)));
            }
        }

        struct LineEnds {
            const char* Name;
            const char* Head;
            const char* Body;
        };
        const LineEnds ends[] = {{"LF", "\n", "\n"}, {"CR LF", "\r\n", "\r\n"}, {"CR alone", "\r", "\r"}, {"CR headers, LF body", "\r", "\n"}};
        for (const LineEnds& e : ends) {
            const std::string message = QuotedPrintableMail(e.Head, e.Body);
            TMail m;
            QVERIFY2(TPreviewMailGeneral::ReadMail(message, m), e.Name);
            QVERIFY2(m.Header.sFrom == "Ann <ann@example.com>", e.Name);
            QVERIFY2(QString::fromStdString(m.Text.Body).replace("\r\n", "\n") == QString::fromUtf8(kQuotedPrintableBody),
                     qPrintable(QString::fromStdString(m.Text.Body)));
            QVERIFY2(m.Attach.Names.size() == 1, e.Name);
            std::string saved;
            QVERIFY2(TPreviewMailGeneral::ReadAttach(TMailSource(message), 0, m.Attach.Names[0], [&saved](const char* Data, size_t Size) {
                saved.append(Data, Size);
                return true;
            }), e.Name);
            QVERIFY2(saved == AttachedBytes(), e.Name);
            QVERIFY2(TPreviewMailGeneral::GetAttachFromMail(message, 0, false) == AttachedBytes(), e.Name);
        }

        // The character set of an HTML body: MIME's when it declares one, else the one its
        // <meta> tag names.
        const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0";
        const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2";
        struct Html {
            const char* Name;
            const char* Type;      // the Content-Type line's value
            const char* Encoding;  // the transfer encoding, or none
            std::string Text;
            const char* Shown;
        };
        const Html pages[] = {
            {"http-equiv", "text/html", nullptr,
             "<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\"></head><body>" + cp1251 + "</body></html>",
             "Привет, мир"},
            {"meta charset", "text/html", nullptr, "<meta charset='koi8-r'><p>" + koi8 + "</p>", "Привет, мир"},
            {"MIME says ASCII", "text/html; charset=us-ascii", nullptr, "<meta charset=windows-1251><p>" + cp1251 + "</p>", "Привет, мир"},
            {"quoted-printable", "text/html", "quoted-printable",
             "<meta http-equiv=3DContent-Type content=3D\"text/html; charset=3Dwindows-1251\"><p>=CF=F0=E8=E2=E5=F2, =EC=E8=F0</p>",
             "Привет, мир"},
            {"Latin-1 read as windows-1252", "text/html", nullptr, "<meta charset=\"iso-8859-1\"><p>5 \x80 caf\xE9</p>", "5 € café"},
            {"MIME's set wins", "text/html; charset=utf-8", nullptr, "<meta charset=\"windows-1251\"><p>Привет, мир</p>", "Привет, мир"},
            {"a meta naming no set", "text/html; charset=utf-8", nullptr, "<meta name=\"x\" content=\"charset\"><p>Привет, мир</p>",
             "Привет, мир"},
        };
        for (const Html& h : pages) {
            std::string message = std::string("From: ann@example.com\r\nTo: bob@example.com\r\nSubject: Page\r\nMIME-Version: 1.0\r\n") +
                                  "Content-Type: " + h.Type + "\r\n";
            if (h.Encoding) message += std::string("Content-Transfer-Encoding: ") + h.Encoding + "\r\n";
            message += "\r\n" + h.Text + "\r\n";
            TMail m;
            QVERIFY2(TPreviewMailGeneral::ReadMail(message, m), h.Name);
            QVERIFY(m.Text.IsHtml);
            QVERIFY2(QString::fromStdString(m.Text.Body).contains(QString::fromUtf8(h.Shown)), qPrintable(h.Name + (": " + QString::fromStdString(m.Text.Body))));
        }
    }

    // A long body is shown in its own character set: a declared one is trusted; text in none
    // is judged; a stray byte is shown as U+FFFD where it stands, never turning the whole
    // text into another code page.
    void bodiesKeepTheirCharacterSet_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");  // the beginning of the text shown
        const QString latin = QStringLiteral("Zürich café, naïve façade; ");
        const QString mended = latin + QChar(0xFFFD) + latin.trimmed();
        QTest::newRow("UTF-8 declared, one stray byte") << QStringLiteral("UTF8.EML") << mended;
        QTest::newRow("no set, UTF-8 with one stray byte") << QStringLiteral("NOSET.EML") << mended;
        QTest::newRow("no set, legacy text") << QStringLiteral("LEGACY.EML") << latin + latin.trimmed();
        QTest::newRow("windows-1251 declared") << QStringLiteral("CP1251.EML") << QStringLiteral("Привет, мир; Привет, мир;");
    }

    void bodiesKeepTheirCharacterSet() {
        QFETCH(QString, name);
        QFETCH(QString, first);
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        Select(*form, name.toLatin1().constData());
        QCOMPARE(Pane(*form)->frPreview_main->PreviewType(), ptMail);
        const QString shown = mail->reMain->toPlainText();
        QVERIFY2(shown.startsWith(first), qPrintable(shown.left(80)));
        QVERIFY2(!shown.contains(QStringLiteral("Ã")), qPrintable(shown.left(80)));
    }

    // Save All Attachments asks for the folder once; names that clash are numbered, a name
    // that climbs or holds a folder stays a plain name inside it, a long one is cut to fit.
    void saveAllAsksForTheFolderOnce() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        Select(*form, "CLASH.EML");
        QCOMPARE(mail->lvAttach->count(), 5);
        QTemporaryDir top;
        const QString folder = top.filePath(QStringLiteral("into"));
        int dialogs = 0;
        QString report;
        const QStringList saved = SaveAllInto(*form, folder, dialogs, report);
        QCOMPARE(dialogs, 1);
        QVERIFY(!report.isEmpty());
        QCOMPARE(saved.size(), 5);
        QVERIFY2(saved.contains("a.txt") && saved.contains("a (2).txt") && saved.contains("a (3).txt") && saved.contains("b.txt"),
                 qPrintable(saved.join('|')));
        // Nothing beside the folder, nothing below it.
        QCOMPARE(QDir(top.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"into"});
        QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
        QStringList contents;
        for (const QString& f : saved) {
            QVERIFY2(f.toUtf8().size() <= 255, qPrintable(f));
            QFile file(QDir(folder).filePath(f));
            QVERIFY(file.open(QIODevice::ReadOnly));
            contents << QString::fromLatin1(file.readAll());
        }
        contents.sort();
        QCOMPARE(contents, (QStringList{"part 0", "part 1", "part 2", "part 3", "part 4"}));
    }

    void largeContactFilesReadWhatTheyShow() {
        // A contact file swollen with elements the reader never looks at (a million of them,
        // some nested deep under the collections it reads) gives its contact as a small one
        // does; a field holding elements still fails the whole file.
        QByteArray filler;
        for (int i = 0; i < 1000000; ++i) filler += "<c:x/>";
        const QByteArray deep = "<c:a><c:b><c:c><c:d><c:e>" + filler.left(600000) + "</c:e></c:d></c:c></c:b></c:a>";
        const QByteArray doc = "<c:contact xmlns:c=\"http://schemas.example.com/Contact\"><c:Extra>" + filler +
                               "</c:Extra><c:NameCollection><c:Name><c:FormattedName>Big File</c:FormattedName>" + deep +
                               "</c:Name></c:NameCollection><c:EmailAddressCollection><c:EmailAddress><c:Address>big@example.com"
                               "</c:Address></c:EmailAddress></c:EmailAddressCollection></c:contact>";
        TContactInfo c;
        QVERIFY(TfrPreviewContact::ReadContactXml(doc.toStdString(), c));
        QCOMPARE(QString::fromStdString(c.sFormattedName), QStringLiteral("Big File"));
        QCOMPARE(c.sEmails, std::vector<std::string>{"big@example.com"});
        QByteArray bad = doc;
        bad.replace("<c:FormattedName>Big File</c:FormattedName>", "<c:FormattedName>Big<c:x/></c:FormattedName>");
        QVERIFY(!TfrPreviewContact::ReadContactXml(bad.toStdString(), c));
    }

    void contactsShowTheirCardsAndNeverOpenANamedPicture() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        auto* contact = static_cast<TfrPreviewContact*>(Pane(*form)->frPreview_main->Previewer(ptContact));
        QVERIFY(contact);
        Select(*form, "PEOPLE.VCF");
        QCOMPARE(Pane(*form)->frPreview_main->PreviewType(), ptContact);
        QVERIFY(contact->lvHeaders->isVisible());
        QCOMPARE(contact->lvHeaders->topLevelItemCount(), 3);
        QCOMPARE(contact->lvHeaders->topLevelItem(1)->text(0), QStringLiteral("Lee Ann"));
        QCOMPARE(contact->lblStatus->text(), QStringLiteral("Contact 1    Total: 3  "));
        const QString text = contact->reMain->toPlainText();
        QVERIFY2(text.startsWith("Bob Stone\n\nE-mail\nbob@example.com"), qPrintable(text));
        // The picture the card names is shown as a reference only: the default picture,
        // not the red picture that exists at that path on this computer.
        QVERIFY(text.contains(localPicture));
        const QImage shown = contact->imgPicture->pixmap().toImage();
        QVERIFY(!shown.isNull());
        QVERIFY(shown.pixelColor(shown.width() / 2, shown.height() / 2) != QColor(Qt::green));

        Select(*form, "ANN.CONTACT");
        QVERIFY(!contact->lvHeaders->isVisible());
        QVERIFY(!contact->sbMain->isVisible());
        QCOMPARE(contact->reMain->toPlainText(), QStringLiteral("Ann Lee\n\nPhone\n+1 555 0100\n\nWork Address\n1 Main St\n2 Side St"
                                                               "\n\nHome Address\nHome Lane"));
        // Entity bombs and external entities in a contact file: nothing read, quickly.
        QElapsedTimer t;
        t.start();
        std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY a \"aaaaaaaaaa\">";
        for (char e = 'b'; e <= 'k'; ++e)
            bomb += std::string("<!ENTITY ") + e + " \"" + std::string(10, '&') + "\">";
        for (char e = 'b'; e <= 'k'; ++e) {
            const std::string prev = std::string("&") + char(e - 1) + ";";
            std::string body;
            for (int k = 0; k < 10; ++k) body += prev;
            const std::string decl = std::string("<!ENTITY ") + e + " \"" + std::string(10, '&') + "\">";
            bomb.replace(bomb.find(decl), decl.size(), std::string("<!ENTITY ") + e + " \"" + body + "\">");
        }
        bomb += "]><c:contact xmlns:c=\"x\"><c:Notes>&k;</c:Notes></c:contact>";
        TContactInfo info;
        TfrPreviewContact::ReadContactXml(bomb, info);
        QVERIFY(info.sNotes.size() < 1000000);
        const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                     "<c:contact xmlns:c=\"x\"><c:Notes>&x;</c:Notes></c:contact>";
        TfrPreviewContact::ReadContactXml(external, info);
        QVERIFY(info.sNotes.find("root:") == std::string::npos);
        QVERIFY(t.elapsed() < 30000);  // not expanded: 10^10 characters would take minutes

        const QImage photo = contact->imgPicture->pixmap().toImage();
        const QColor c = photo.pixelColor(photo.width() / 2, photo.height() / 2);
        QVERIFY2(c.blue() > 200 && c.red() < 60, qPrintable(c.name()));
    }

    void mimeReadingRules() {
        const std::string head = "From: ann@example.com\r\nTo: bob@example.com\r\nSubject: S\r\nMIME-Version: 1.0\r\n";
        auto multipart = [&](const std::string& type, const std::vector<std::string>& parts) {
            std::string m = head + "Content-Type: multipart/" + type + "; boundary=\"B\"\r\n\r\n";
            for (const std::string& p : parts) m += "--B\r\n" + p + "\r\n";
            return m + "--B--\r\n";
        };
        auto named = [](const char* name, const char* base64) {
            return std::string("Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"") + name +
                   "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64;
        };
        struct Case {
            const char* Name;
            std::string Message;
            bool Reads;
            const char* Body;
            bool IsHtml;
            std::vector<std::string> Attachments;
        };
        const std::string nested = "Content-Type: multipart/mixed; boundary=\"C\"\r\n\r\n--C\r\n" + named("b.bin", "YmJi") +
                                   "\r\n--C\r\n" + named("c.bin", "Y2Nj") + "\r\n--C--";
        const Case cases[] = {
            {"plain then html", multipart("alternative", {"Content-Type: text/plain\r\n\r\nplain", "Content-Type: text/html\r\n\r\n<b>html</b>"}),
             true, "<b>html</b>", true, {}},
            {"lone enriched", head + "Content-Type: text/enriched\r\n\r\n<bold>x</bold>", true, "<bold>x</bold>", true, {}},
            {"named text is an attachment",
             multipart("mixed", {"Content-Type: text/plain\r\n\r\nbody", "Content-Type: text/plain; name=\"n.txt\"\r\n\r\nnotes"}),
             true, "body", false, {"n.txt"}},
            {"nested, depth first", multipart("mixed", {"Content-Type: text/plain\r\n\r\nbody", named("a.bin", "YWFh"), nested, named("d.bin", "ZGRk")}),
             true, "body", false, {"a.bin", "b.bin", "c.bin", "d.bin"}},
            {"no sender, recipient or subject", "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nlonely body", false, "", false, {}},
            {"nameless attachments named from their type",
             multipart("mixed", {"Content-Type: text/plain\r\n\r\nbody", "Content-Type: text/csv\r\nContent-Disposition: attachment\r\n\r\na,b",
                                 "Content-Type: application/pdf\r\nContent-Disposition: attachment\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0="}),
             true, "body", false, {"attachment.csv", "attachment.pdf"}},
            {"a nameless text attachment that is the text", multipart("mixed", {"Content-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nnotes"}),
             true, "notes", false, {"attachment.txt"}},
        };
        for (const Case& c : cases) {
            TMail m;
            QCOMPARE(TPreviewMailGeneral::ReadMail(c.Message, m), c.Reads);
            QCOMPARE(QString::fromStdString(m.Text.Body), QString::fromLatin1(c.Body));
            QCOMPARE(m.Text.IsHtml, c.IsHtml);
            std::vector<std::string> names;
            for (const TMailAttachName& a : m.Attach.Names) names.push_back(a.Text);
            QVERIFY2(names == c.Attachments, c.Name);
        }
        const std::string deep = cases[3].Message;
        QCOMPARE(TPreviewMailGeneral::GetAttachFromMail(deep, 2, false), std::string("ccc"));
        QCOMPARE(TPreviewMailGeneral::GetAttachFromMail(deep, 3, false), std::string("ddd"));
        QVERIFY(TPreviewMailGeneral::GetAttachFromMail(deep, 4, false).empty());
        QCOMPARE(TPreviewMailGeneral::GetAttachFromMail(cases[5].Message, 0, false), std::string("a,b"));
        QCOMPARE(TPreviewMailGeneral::GetAttachFromMail(cases[5].Message, 1, false), std::string("%PDF-"));
        QCOMPARE(TPreviewMailGeneral::GetAttachFromMail(cases[6].Message, 0, false), std::string("notes"));

        // Three recipients joined by the list format, left to right.
        TMail three;
        QVERIFY(TPreviewMailGeneral::ReadMail("From: a@x\r\nTo: b@x, c@x, d@x\r\n\r\nhi", three));
        QCOMPARE(three.Header.sTo, std::string("b@x, c@x, d@x"));

        // A body kept in a file of its own: the reference is kept, the local file that
        // exists at that path is never read.
        const std::string external = multipart("mixed", {"Content-Type: text/plain\r\n\r\nbody",
                                                         "Content-Type: application/octet-stream; name=\"big.iso\"\r\nX-Content-File: " +
                                                             localPicture.toStdString() + "\r\nX-Attachment-Id: ext1\r\n\r\n"});
        TMail ext;
        QVERIFY(TPreviewMailGeneral::ReadMail(external, ext));
        QCOMPARE(ext.Attach.Names.size(), size_t(1));
        QCOMPARE(ext.Attach.Names[0].ContentFile, localPicture.toStdString());
        QCOMPARE(ext.Attach.Names[0].ID, std::string("ext1"));
        QVERIFY(TPreviewMailGeneral::GetAttachFromMail(external, 0, true).empty());
        QVERIFY(TPreviewMailTBB::GetAttach(external, 0, int64_t(external.size()), 0).empty());

        // Damaged messages (bytes changed, cut short, boundaries broken) read or not, but end.
        std::mt19937 rng(7);
        const std::string seeds[] = {kMulti, deep, external};
        for (int round = 0; round < 600; ++round) {
            std::string m = seeds[round % 3];
            for (int e = 0; e < 6; ++e) {
                const size_t at = rng() % m.size();
                if (rng() % 5 == 0) m.resize(at + 1);
                else m[at] = char(rng());
            }
            TMail any;
            TPreviewMailGeneral::ReadMail(m, any);
            for (int n = 0; n < 4; ++n) TPreviewMailGeneral::GetAttachFromMail(m, n, true);
        }
    }

    // Everyday shapes of mail through the reader: the body is the message's own text (of an
    // alternative the last part shown, of a mixed part its first text and the inline texts
    // after it, nothing of an attached message or a digest); an attached message is listed,
    // named from its subject where it has no name, and gives its bytes as they stand.
    void messageShapesShowTheirOwnText() {
        for (const TShape& c : Shapes()) {
            TMail m;
            QVERIFY2(TPreviewMailGeneral::ReadMail(c.Message, m), c.File);
            QStringList names;
            for (const TMailAttachName& a : m.Attach.Names) names << QString::fromStdString(a.Text);
            const QString fault = ShapeFault(c, ShownBody(m), m.Text.IsHtml, names);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            for (const auto& [n, bytes] : c.Messages) {
                std::string saved;
                QVERIFY2(TPreviewMailGeneral::ReadAttach(TMailSource(c.Message), n, m.Attach.Names[size_t(n)], [&saved](const char* Data, size_t Size) {
                    saved.append(Data, Size);
                    return true;
                }), c.File);
                QVERIFY2(saved == bytes, qPrintable(QStringLiteral("%1, attachment %2: %3").arg(c.File).arg(n).arg(QString::fromStdString(saved).left(200))));
                QVERIFY2(TPreviewMailGeneral::GetAttachFromMail(c.Message, n, false) == bytes, c.File);
            }
        }
    }

    // The same shapes in the window: the pane shows each body and saves each attached
    // message byte for byte under the name made from its subject.
    void messageShapesInTheWindow() {
        auto form = OpenMainForm();
        QVERIFY(OpenShapeImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        for (const TShape& c : Shapes()) {
            Select(*form, c.File);
            QVERIFY2(Pane(*form)->frPreview_main->PreviewType() == ptMail, c.File);
            const auto shown = [&] { return mail->hvMain->isVisible() ? mail->hvMain->toPlainText() : mail->reMain->toPlainText(); };
            const auto names = [&] {
                QStringList n;
                for (int i = 0; i < mail->lvAttach->count(); ++i) n << mail->lvAttach->item(i)->text();
                return n;
            };
            QTRY_VERIFY2(ShapeFault(c, shown(), mail->hvMain->isVisible(), names()).isEmpty(),
                         qPrintable(ShapeFault(c, shown(), mail->hvMain->isVisible(), names())));
            for (const auto& [n, bytes] : c.Messages) {
                QTemporaryDir out;
                QStringList seen;
                SaveAttachmentInto(*form, n, out.path(), seen);
                if (QTest::currentTestFailed()) return;
                QCOMPARE(seen[0], c.Attachments[n]);
                QFile saved(QDir(out.path()).filePath(seen[0]));
                QVERIFY2(saved.open(QIODevice::ReadOnly), c.File);
                QCOMPARE(saved.readAll(), QByteArray::fromStdString(bytes));
            }
        }
    }

    // Pictures of an HTML body by Content-ID only, by "X-Attachment-Id:", by neither, and of a
    // part without a name: each shows in its place, however often the view asks for it.
    void picturesShowInTheirPlace() {
        TMail m;
        QVERIFY(TPreviewMailGeneral::ReadMail(PicturesMessage(), m));
        QStringList ids;
        for (const TMailAttachName& a : m.Attach.Names) ids << QString::fromStdString(a.Text + "=" + a.ID);
        QCOMPARE(ids, (QStringList{"red.png=red.1@example.com", "green.png=green-id", "blue.png="}));
        QCOMPARE(m.Attach.Pictures.size(), size_t(1));
        QCOMPARE(m.Attach.Pictures[0].ID, std::string("yellow@example.com"));

        auto form = OpenMainForm();
        QVERIFY(OpenShapeImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        Select(*form, "PICS.EML");
        QVERIFY(mail->hvMain->isVisible());
        QTRY_VERIFY(mail->hvMain->toPlainText().contains("yellow"));
        QTextDocument* doc = mail->hvMain->document();
        // Laid out again and again, the view asks for every picture each time.
        for (int round = 0; round < 3; ++round) {
            for (const auto& [source, color] : kPictureSources) {
                const QImage img = doc->resource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(source))).value<QImage>();
                QVERIFY2(!img.isNull() && img.width() > 1 && img.pixelColor(3, 3) == color,
                         qPrintable(QStringLiteral("round %1, %2: %3").arg(round).arg(source, img.isNull() ? QString() : img.pixelColor(3, 3).name())));
            }
        }
    }

    // Pictures pasted into a mail's text are drawn between its texts, in order, in single
    // mails and in mailboxes, with either line end; a picture the text names by its
    // Content-ID is drawn there, once. Each is listed as an attachment too. Mailboxes named
    // with a dot are read as mailboxes where their index stands beside them, and the
    // information panel names them so.
    void pastedPicturesShowBetweenTheirTexts() {
        auto form = OpenMainForm();
        QVERIFY(OpenPastedImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        const auto check = [&](const TPasted& Row, const QString& Where) {
            QTRY_VERIFY2(mail->hvMain->isVisible() && mail->edSubject->text() == QLatin1String(Row.Subject) &&
                             PageItems(mail->hvMain->document()) == PastedItems(Row),
                         qPrintable(Where + ": " + mail->edSubject->text() + ": " + PageItems(mail->hvMain->document()).join('|')));
            QCOMPARE(mail->lvAttach->count(), int(Row.Jpeg.size()));
        };
        for (size_t r = 0; r < std::size(kPasted); ++r) {
            for (const char* end : {"CRLF", "LF"}) {
                const QString file = QStringLiteral("P%1%2.EML").arg(r).arg(QLatin1String(end));
                Select(*form, qPrintable(file));
                QVERIFY2(host->PreviewType() == ptMail, qPrintable(file));
                check(kPasted[r], file);
                if (QTest::currentTestFailed()) return;
            }
        }
        // The information panel names such a mailbox as the mailbox it is, as it names a file
        // called ".mbox", not by the letters after its dot ("DE File").
        const auto panelKind = [&] {
            const auto& items = form->frStatusBar->StatusItems;
            return items.size() > 1 ? QString::fromStdString(items[1].sCaption) : QString();
        };
        const QString mailbox = QString::fromStdString(Files.GetType("Inbox.mbox"));
        for (const char* box : {"amazon.de", "2024.Q4"}) {
            Select(*form, box);
            QVERIFY2(host->PreviewType() == ptMail, box);
            QTRY_COMPARE(panelKind(), mailbox);
            QVERIFY(mailbox != QString::fromStdString(Files.GetType(box)));
            QCOMPARE(mail->lvHeaders->topLevelItemCount(), int(std::size(kPasted)));
            // The last message of the file comes first.
            for (int row = 0; row < mail->lvHeaders->topLevelItemCount(); ++row) {
                mail->lvHeaders->setCurrentItem(mail->lvHeaders->topLevelItem(row));
                check(kPasted[std::size(kPasted) - 1 - size_t(row)], QStringLiteral("%1, row %2").arg(QLatin1String(box)).arg(row));
                if (QTest::currentTestFailed()) return;
            }
            const int n = FileByName(box);
            bool aborted = false;
            if (!Files.List[size_t(n)].FileInfo.Thumbnail.Received) QVERIFY2(Pane(*form)->GetThumbnail(n, aborted), box);
            QVERIFY2(!Files.List[size_t(n)].FileInfo.Thumbnail.Image.empty(), box);
        }
        // The same bytes with no index beside them are no mail file by their name.
        Select(*form, "notes.de");
        QVERIFY(host->PreviewType() != ptMail);
        QTRY_COMPARE(panelKind(), QString::fromStdString(Files.GetType("notes.de")));
    }

    // An attached message's name is all of its subject, its path separators (and a colon)
    // written "_": proposed so by the save dialog and saved so by Save All, inside the folder.
    void subjectsAreWholeFileNames() {
        auto form = OpenMainForm();
        QVERIFY(OpenPastedImage(*form));
        TfrPreviewMail* mail = MailFrame(*form);
        Select(*form, "SUBJECTS.EML");
        QTRY_COMPARE(mail->lvAttach->count(), int(std::size(kSubjectNames)));
        QStringList expected;
        for (const auto& [subject, name] : kSubjectNames) expected << QString::fromUtf8(name);
        QTemporaryDir out;
        QStringList seen;
        SaveAttachmentInto(*form, 0, out.path(), seen);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(seen[0], expected[0]);

        QTemporaryDir top;
        const QString folder = top.filePath(QStringLiteral("into"));
        int dialogs = 0;
        QString report;
        QStringList saved = SaveAllInto(*form, folder, dialogs, report);
        QVERIFY(!report.isEmpty());
        saved.sort();
        expected.sort();
        QCOMPARE(saved, expected);
        QCOMPARE(QDir(top.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"into"});
        for (const auto& [subject, name] : kSubjectNames) {
            QFile f(QDir(folder).filePath(QString::fromUtf8(name)));
            QVERIFY2(f.open(QIODevice::ReadOnly), name);
            QCOMPARE(f.readAll(), QByteArray::fromStdString(SubjectMessage(subject)));
        }
    }

    // A mailbox over the limit the preview reads shows its icon and says why. The image holds
    // a small mailbox whose directory entry and cluster chain are made to span 513 MiB of
    // the (sparse) image: nothing that large is written.
    void aMailboxOverTheLimitSaysWhy() {
        if (!Sh(work.path(), QStringLiteral("command -v python3"))) QSKIP("python3 is missing: no fixture image");
        const QString d = work.filePath(QStringLiteral("huge"));
        QVERIFY(QDir().mkpath(d));
        Write(QDir(d).filePath("Huge"), QByteArray::fromStdString(mailbuild::Mailbox({Msg("one@example.com", "First")})));
        Write(QDir(d).filePath("grow.py"),
              "import struct, sys\n"
              "img, size = sys.argv[1], int(sys.argv[2])\n"
              "f = open(img, 'r+b'); b = f.read(512)\n"
              "bps, spc = struct.unpack_from('<HB', b, 11); res = struct.unpack_from('<H', b, 14)[0]; nf = b[16]\n"
              "fatsz = struct.unpack_from('<I', b, 36)[0]; root = struct.unpack_from('<I', b, 44)[0]\n"
              "cl = bps * spc; data = (res + nf * fatsz) * bps\n"
              "f.seek(data + (root - 2) * cl); d = f.read(cl)\n"
              "for i in range(0, cl, 32):\n"
              "    e = d[i:i + 32]\n"
              "    if e[0] in (0, 0xE5) or e[11] == 0x0F or e[11] & 0x18: continue\n"
              "    first = struct.unpack_from('<H', e, 20)[0] << 16 | struct.unpack_from('<H', e, 26)[0]\n"
              "    n = -(-size // cl)\n"
              "    chain = b''.join(struct.pack('<I', first + k + 1 if k < n - 1 else 0x0FFFFFFF) for k in range(n))\n"
              "    for j in range(nf): f.seek((res + j * fatsz) * bps + 4 * first); f.write(chain)\n"
              "    f.seek(data + (root - 2) * cl + i + 28); f.write(struct.pack('<I', size))\n");
        QVERIFY(MakeFatImage(d, QStringLiteral("huge.img"), 600, 32, QStringLiteral("HUGE"), {"Huge"}));
        QVERIFY(Sh(d, QStringLiteral("python3 grow.py huge.img %1").arg(513LL * 1024 * 1024)));
        auto form = OpenMainForm();
        QVERIFY(previewtest::OpenImage(*form, QDir(d).filePath("huge.img"), [] { return FileByName("Huge") >= 0; }));
        if (!form->blnPreview) form->actPreview->trigger();
        QCOMPARE(Files.List[size_t(FileByName("Huge"))].FileInfo.aSize, int64_t(513) * 1024 * 1024);
        Select(*form, "Huge");
        TfrPreview_main* host = Pane(*form)->frPreview_main;
        QVERIFY(host->PreviewType() != ptMail);
        QVERIFY(host->frPreviewIcon->lblNote->isVisible());
        QVERIFY2(host->frPreviewIcon->lblNote->text().startsWith(QStringLiteral("This mail file is larger than the preview reads (512")),
                 qPrintable(host->frPreviewIcon->lblNote->text()));
    }

    void thumbnailsDrawTheHeaderBandAndText() {
        auto form = OpenMainForm();
        QVERIFY(OpenImage(*form));
        for (const char* name : {"MULTI.EML", "HTML.EML", "Inbox", "MESSAGES.TBB", "HEADERS.TBN", "ANN.CONTACT", "PEOPLE.VCF"}) {
            const int n = FileByName(name);
            bool aborted = false;
            if (!Files.List[size_t(n)].FileInfo.Thumbnail.Received) QVERIFY2(Pane(*form)->GetThumbnail(n, aborted), name);
            QVERIFY2(!Files.List[size_t(n)].FileInfo.Thumbnail.Image.empty(), name);
        }
    }
};

QTEST_MAIN(TestPreviewMail)
#include "tst_preview_mail.moc"
