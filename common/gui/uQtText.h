// Core texts and colours in Qt form: the core's strings are UTF-8 and its colours are
// 0x00BBGGRR values.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <string>

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline QColor FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
