#include "gui/uTextOrder.h"

#include <QCollator>
#include <QLocale>

QCollator& CaselessCollator() {
    static QCollator c;
    static QString name;
    if (name.isEmpty() || name != QLocale().name()) {
        name = QLocale().name();
        c = QCollator(QLocale());
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
    }
    return c;
}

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
