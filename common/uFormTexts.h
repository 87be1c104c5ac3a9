// Texts of the program's windows: the per-window language file Language/<name>.lng below
// the program folder (the common engine texts live in Language/common, e_uLanguage.h).
// One fixed-size table per section, entry i holding key "i"; empty until the first load.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/e_uLanguage.h"

extern TTextTable Main;  // 18 entries
extern TTextTable Menu;  // 87 entries
extern TTextTable StatusBar;  // 43 entries
extern TTextTable Message;  // 5 entries
extern TTextTable AnalyseProgress;  // 2 entries
extern TTextTable Preview;  // 6 entries
extern TTextTable RecoveryList;  // 23 entries
extern TTextTable FindFile;  // 25 entries
extern TTextTable DiskManager;  // 8 entries
extern TTextTable HexViewer;  // 83 entries
extern TTextTable ProgramSettings;  // 8 entries
extern TTextTable WhereFiles;  // 11 entries
extern TTextTable Master;  // 1 entry
extern TTextTable MasterWelcome;  // 6 entries
extern TTextTable MasterAnalyseFinish;  // 7 entries
extern TTextTable MasterResult;  // 17 entries
extern TTextTable PropertiesCheck;  // 5 entries
extern TTextTable PreviewMail;  // 11 entries
extern TTextTable PreviewContact;  // 1 entry
extern TTextTable PreviewArchive;  // 4 entries

// Entry i of a table, or Fallback while the language file gave none.
inline std::string FormText(const TTextTable& Table, size_t i, const char* Fallback) {
    const std::string& t = Txt(Table, i);
    return t.empty() ? std::string(Fallback) : t;
}

// Every section of the per-window file, in the order it is read.
const std::vector<TCommonSection>& FormTextSections();

// Loads the per-window file of a language into the tables. False, with every table left
// as it was, when the file does not exist.
bool LoadFormTexts(const std::string& LanguageName);

// True when both files of a language are there: the common file (Language/common) and the
// windows' file (Language). A language without them would leave the windows without texts.
bool HasLanguageFiles(const std::string& LanguageName);
// The language to show for one asked for (the first start's, the settings'): itself when
// its files are there, else English.
std::string ShownLanguage(const std::string& LanguageName);

// Re-labels everything that shows texts (the main form fills it).
extern std::function<void()> OnChangeAllLanguages;

// Makes a language current: the setting Main/Language and CurrentLanguage take the name,
// both language files are loaded, and when the per-window file exists everything is
// re-labelled through OnChangeAllLanguages. A switch that fails on the way (an error while
// loading or re-labelling) is undone as a whole: the texts, the setting and the labels are
// those of the language before, false is returned and Why, when given, says why.
bool SetLanguage(const std::string& LanguageName, std::string* Why = nullptr);
