// The wizard's texts in another language while a TLanguageScope lives, right to left for a
// right-to-left language as the program starts it; English again after it.
#pragma once

#include <QApplication>
#include <string>

#include "common/e_uLanguage.h"
#include "wizard/uRecoveryMaster.h"

struct TLanguageScope {
    explicit TLanguageScope(const std::string& Language) {
        Loaded = LoadLanguage(Language) && LoadMasterTexts(Language);
        CurrentLanguage = Language;
        IsRightToLeft = IsRightToLeftLanguage(Language);
        QApplication::setLayoutDirection(IsRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    }
    ~TLanguageScope() {
        IsRightToLeft = false;
        QApplication::setLayoutDirection(Qt::LeftToRight);
        LoadLanguage("English");
        LoadMasterTexts("English");
        CurrentLanguage = "English";
    }
    TLanguageScope(const TLanguageScope&) = delete;
    TLanguageScope& operator=(const TLanguageScope&) = delete;
    bool Loaded = false;
};
