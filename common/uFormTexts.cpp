#include "common/uFormTexts.h"

#include <exception>

#include "common/uFunctions.h"
#include "common/uIniFile.h"
#include "common/uSettingVars.h"

TTextTable Main(18);
TTextTable Menu(87);
TTextTable StatusBar(43);
TTextTable Message(5);
TTextTable AnalyseProgress(2);
TTextTable Preview(6);
TTextTable RecoveryList(23);
TTextTable FindFile(25);
TTextTable DiskManager(8);
TTextTable HexViewer(83);
TTextTable ProgramSettings(8);
TTextTable WhereFiles(11);
TTextTable Master(1);
TTextTable MasterWelcome(6);
TTextTable MasterAnalyseFinish(7);
TTextTable MasterResult(17);
TTextTable PropertiesCheck(5);
TTextTable PreviewMail(11);
TTextTable PreviewContact(1);
TTextTable PreviewArchive(4);

std::function<void()> OnChangeAllLanguages;

const std::vector<TCommonSection>& FormTextSections() {
    static const std::vector<TCommonSection> sections = {
        {"Main", &Main, 18},
        {"Menu", &Menu, 87},
        {"StatusBar", &StatusBar, 43},
        {"Message", &Message, 5},
        {"AnalyseProgress", &AnalyseProgress, 2},
        {"Preview", &Preview, 6},
        {"RecoveryList", &RecoveryList, 23},
        {"FindFile", &FindFile, 25},
        {"DiskManager", &DiskManager, 8},
        {"HexViewer", &HexViewer, 83},
        {"ProgramSettings", &ProgramSettings, 8},
        {"WhereFiles", &WhereFiles, 11},
        {"Master", &Master, 1},
        {"MasterWelcome", &MasterWelcome, 6},
        {"MasterAnalyseFinish", &MasterAnalyseFinish, 7},
        {"MasterResult", &MasterResult, 17},
        {"PropertiesCheck", &PropertiesCheck, 5},
        {"PreviewMail", &PreviewMail, 11},
        {"PreviewContact", &PreviewContact, 1},
        {"PreviewArchive", &PreviewArchive, 4},
    };
    return sections;
}

bool LoadFormTexts(const std::string& LanguageName) {
    std::string file;
    try {
        file = FindLanguageFile(GetAppFolder() + "Language", LanguageName);
    } catch (...) {
        // No language file: the windows keep their texts and the caller gets false.
        return false;
    }
    if (file.empty()) return false;
    try {
        const TIniFile ini(file);
        for (const auto& s : FormTextSections()) ReadLanguageSection(ini, *s.Table, s.Count, s.Name);
    } catch (...) {
        // The texts read so far stand, the rest keep the old language; the switch reports the failure.
    }
    return true;
}

bool HasLanguageFiles(const std::string& LanguageName) {
    try {
        return !FindLanguageFile(GetAppFolder() + "Language/common", LanguageName).empty() &&
               !FindLanguageFile(GetAppFolder() + "Language", LanguageName).empty();
    } catch (...) {
        // The files cannot be looked for: the language is not offered.
        return false;
    }
}

std::string ShownLanguage(const std::string& LanguageName) {
    return HasLanguageFiles(LanguageName) ? LanguageName : std::string("English");
}

bool SetLanguage(const std::string& LanguageName, std::string* Why) {
    // Everything the switch changes, so that a switch that fails halfway can be undone: the
    // interface is never left in two languages.
    std::vector<TTextTable> common, form;
    for (const auto& s : CommonSections()) common.push_back(*s.Table);
    for (const auto& s : FormTextSections()) form.push_back(*s.Table);
    const std::string setting = Settings.Main.Language, current = CurrentLanguage;
    try {
        Settings.Main.Language = LanguageName;
        CurrentLanguage = LanguageName;
        LoadLanguage(LanguageName);
        if (LoadFormTexts(LanguageName) && OnChangeAllLanguages) OnChangeAllLanguages();
        return true;
    } catch (const std::exception& e) {
        if (Why) *Why = e.what();
    } catch (...) {
        // Why tells the caller, which undoes the switch and tells the user.
        if (Why) *Why = "unknown error";
    }
    for (size_t i = 0; i < common.size(); ++i) *CommonSections()[i].Table = std::move(common[i]);
    for (size_t i = 0; i < form.size(); ++i) *FormTextSections()[i].Table = std::move(form[i]);
    Settings.Main.Language = setting;
    CurrentLanguage = current;
    try {
        if (OnChangeAllLanguages) OnChangeAllLanguages();
    } catch (...) {
        // The texts are the old ones again; a window that cannot take them keeps its own.
    }
    return false;
}
