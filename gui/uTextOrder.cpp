#include "gui/uTextOrder.h"

#include <QCollator>
#include <QLocale>

namespace {

// The collation of the application's locale, case-blind, with numbers by their value when
// Numeric; each follows a change of language.
QCollator& LanguageCollator(bool Numeric) {
    static QCollator c[2];
    static QString name[2];
    const int i = Numeric ? 1 : 0;
    if (name[i].isEmpty() || name[i] != QLocale().name()) {
        name[i] = QLocale().name();
        c[i] = QCollator(QLocale());
        c[i].setCaseSensitivity(Qt::CaseInsensitive);
        c[i].setNumericMode(Numeric);
    }
    return c[i];
}

}  // namespace

QCollator& CaselessCollator() { return LanguageCollator(false); }

QCollatorSortKey TextSortKey(const QString& Text) {
    QCollator& c = CaselessCollator();
    return c.sortKey(c.locale().language() == QLocale::C ? Text.toCaseFolded() : Text);
}

int CompareTexts(const QString& a, const QString& b) {
    QCollator& c = CaselessCollator();
    if (c.locale().language() == QLocale::C) return c.compare(a.toCaseFolded(), b.toCaseFolded());
    return c.compare(a, b);
}

int CompareTexts(const std::string& a, const std::string& b) {
    return CompareTexts(QString::fromStdString(a), QString::fromStdString(b));
}

namespace {

// The C locale's collation takes no numbers: the texts compare run by run, a run of digits
// by its value (then by its length: "07" after "7"), the other runs as CompareTexts does.
int CompareRunsByValue(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = a[i].isDigit(), db = b[j].isDigit();
        qsizetype ie = i, je = j;
        while (ie < a.size() && a[ie].isDigit() == da) ++ie;
        while (je < b.size() && b[je].isDigit() == db) ++je;
        const QStringView ra = QStringView(a).mid(i, ie - i), rb = QStringView(b).mid(j, je - j);
        int c = 0;
        if (da && db) {
            qsizetype za = 0, zb = 0;
            while (za + 1 < ra.size() && ra[za].digitValue() == 0) ++za;
            while (zb + 1 < rb.size() && rb[zb].digitValue() == 0) ++zb;
            const qsizetype la = ra.size() - za, lb = rb.size() - zb;
            if (la != lb) return la < lb ? -1 : 1;
            for (qsizetype k = 0; k < la && c == 0; ++k) c = ra[za + k].digitValue() - rb[zb + k].digitValue();
            if (c == 0) c = int(ra.size() - rb.size());
        } else {
            c = CompareTexts(ra.toString(), rb.toString());
        }
        if (c != 0) return c < 0 ? -1 : 1;
        i = ie;
        j = je;
    }
    return i < a.size() ? 1 : (j < b.size() ? -1 : 0);
}

}  // namespace

int CompareNumberedTexts(const QString& a, const QString& b) {
    QCollator& c = LanguageCollator(true);
    if (c.locale().language() == QLocale::C) return CompareRunsByValue(a, b);
    return c.compare(a, b);
}

int CompareNumberedTexts(const std::string& a, const std::string& b) {
    return CompareNumberedTexts(QString::fromStdString(a), QString::fromStdString(b));
}
