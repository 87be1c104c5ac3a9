// The texts of a window's own table in Qt form.
#pragma once

#include <QString>

#include <cstddef>
#include <string>

#include "common/e_uLanguage.h"

// Entry i of a window's text table, or Fallback (UTF-8) while the language file gave none.
inline QString T(const TTextTable& Table, size_t i, const char* Fallback) {
    const std::string& t = Txt(Table, i);
    return t.empty() ? QString::fromUtf8(Fallback) : QString::fromStdString(t);
}
