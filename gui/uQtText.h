// Core texts and colours in Qt form: the core's strings are UTF-8 and its colours are
// 0x00BBGGRR values.
#pragma once

#include <QColor>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
// A left-to-right run (a name, a path, a number, a year range) shown in a right-to-left
// interface keeps its own order: left-to-right marks fence it, so that "$AttrDef",
// "?herry.txt" and "00001.jpg" read as they are spelt and not with their leading or trailing
// signs moved to the other end. Text that starts right-to-left, and every text of a
// left-to-right interface, stays as it is.
inline QString LtrRun(const QString& s) {
    if (!IsRightToLeft || s.isEmpty() || s.isRightToLeft()) return s;
    if (s.size() >= 2 && s.front() == QChar(0x200E) && s.back() == QChar(0x200E)) return s;  // fenced already
    return QChar(0x200E) + s + QChar(0x200E);
}
// Text read from a found volume: every byte outside a valid UTF-8 sequence becomes U+FFFD on
// its own, before Qt sees it.
inline QString QSanitized(const std::string& s) { return QString::fromStdString(SanitizeUtf8(s)); }
inline QColor FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
inline uint32_t ToColorRef(const QColor& c) {
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// An entry of the preview pane's text table; with a fallback, the fallback when the entry is empty.
inline QString PM(size_t i) { return Q(Txt(s_PreviewMain, i)); }
inline QString PM(size_t i, const char* Fallback) {
    const std::string& t = Txt(s_PreviewMain, i);
    return t.empty() ? QString::fromLatin1(Fallback) : Q(t);
}
// The same entry as core text, for formatting before it is shown.
inline std::string PMText(size_t i, const char* Fallback) {
    const std::string& t = Txt(s_PreviewMain, i);
    return t.empty() ? std::string(Fallback) : t;
}
