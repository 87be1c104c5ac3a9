#include "mainwindow/uStartup.h"

#include <QApplication>

#include "common/e_uLanguage.h"

#include "common/uSettingVars.h"

void ApplyReadingDirection(const std::string& language) {
    IsRightToLeft = IsRightToLeftLanguage(language);
    QApplication::setLayoutDirection(IsRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

std::string SettleInterfaceLanguage() {
    std::string language = "English";
    try {
        LoadSettings();
        std::string firstRun;
        if (GetFirstRunLanguage(firstRun) && !firstRun.empty()) Settings.Main.Language = firstRun;
        language = Settings.Main.Language;
        LoadLanguage(language);
        ApplyReadingDirection(language);
    } catch (...) {
    }
    return language;
}
