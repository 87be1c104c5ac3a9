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
