#include "mainwindow/uStartup.h"

#include <QApplication>

#include "common/e_uLanguage.h"

#if __has_include("common/uSettingVars.h")
#include "common/uSettingVars.h"
#define DAVENSIL_HAVE_SETTINGS 1
#endif

void ApplyReadingDirection(const std::string& language) {
#ifdef DAVENSIL_HAVE_SETTINGS
    IsRightToLeft = IsRightToLeftLanguage(language);
#else
    IsRightToLeft = language == "Arabic";
#endif
    QApplication::setLayoutDirection(IsRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

std::string SettleInterfaceLanguage() {
    std::string language = "English";
    try {
#ifdef DAVENSIL_HAVE_SETTINGS
        LoadSettings();
        std::string firstRun;
        if (GetFirstRunLanguage(firstRun) && !firstRun.empty()) Settings.Main.Language = firstRun;
        language = Settings.Main.Language;
        LoadLanguage(language);
#endif
        ApplyReadingDirection(language);
    } catch (...) {
    }
    return language;
}
