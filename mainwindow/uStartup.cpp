#include "mainwindow/uStartup.h"

#include <QApplication>

#include "common/e_uLanguage.h"
#include "common/uFormTexts.h"

#include "common/uSettingVars.h"

bool RestartAfterExit = false;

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
        LoadFormTexts(language);
        ApplyReadingDirection(language);
    } catch (...) {
        // The interface starts in English then: no data is involved.
    }
    return language;
}
