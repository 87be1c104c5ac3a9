// Interface texts of the common language file: one fixed-size table per section, entry i
// holding key "i". The tables start empty and are filled by LoadLanguage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using TTextTable = std::vector<std::string>;

extern TTextTable e_General;  // 22 entries
extern TTextTable e_Drives;  // 42 entries
extern TTextTable e_Files;  // 17 entries
extern TTextTable e_Message;  // 40 entries
extern TTextTable e_Opening;  // 33 entries: why an image or a drive named in a command cannot be opened
extern TTextTable e_Controls;  // 32 entries
extern TTextTable s_About;  // 4 entries: the About window's title, "Version", the copyright line, the help window's title
extern TTextTable s_Community;  // 8 entries
extern TTextTable s_ChangeFirstCluster;  // 4 entries
extern TTextTable s_SaveAnalysisInfo;  // 19 entries
extern TTextTable s_CreateImage;  // 16 entries
extern TTextTable s_CreateVirtual;  // 4 entries
extern TTextTable s_DiskSize;  // 10 entries
extern TTextTable s_FindPartitions;  // 11 entries
extern TTextTable s_Goto;  // 10 entries
extern TTextTable s_PreviewMain;  // 66 entries
extern TTextTable s_PreviewDetails;  // 33 entries
extern TTextTable s_Properties;  // 60 entries
extern TTextTable s_Rename;  // 7 entries
extern TTextTable s_FileExists;  // 2 entries
extern TTextTable MasterChooseDrive;  // 3 entries
extern TTextTable MasterAnalyseType;  // 22 entries
extern TTextTable MasterFileTypes;  // 13 entries
extern TTextTable MasterFileOptions;  // 22 entries
extern TTextTable MasterReAnalyse;  // 10 entries
extern TTextTable MasterProgress;  // 10 entries
extern TTextTable MasterRecoverType;  // 12 entries
extern TTextTable MasterFinish;  // 4 entries
extern TTextTable MasterSaveOptions;  // 11 entries
extern TTextTable MasterSaveProgress;  // 5 entries
extern TTextTable MasterSelectDevice;  // 20 entries
extern TTextTable MasterBurnOptions;  // 17 entries
extern TTextTable MasterTrackList;  // 8 entries
extern TTextTable MasterFileSelection;  // 16 entries
extern TTextTable MasterFinalAction;  // 10 entries
extern TTextTable MasterImageOptions;  // 18 entries
extern TTextTable MasterFTPRecoveryOptions;  // 5 entries
extern TTextTable MasterFTPFiles;  // 6 entries
extern TTextTable MasterFTPOptions;  // 12 entries
extern TTextTable MasterFTPClient;  // 60 entries
extern TTextTable MasterFTPFinalAction;  // 8 entries
extern TTextTable s_SaveAccount;  // 26 entries: the account at the end of a saving
extern TTextTable s_DiscLog;  // 29 entries: the log lines of a disc burn or an ISO image run

// Entry i of a table; empty for an index outside it.
inline const std::string& Txt(const TTextTable& table, size_t i) {
    static const std::string empty;
    return i < table.size() ? table[i] : empty;
}

struct TCommonSection {
    const char* Name;
    TTextTable* Table;
    size_t Count;
};
// Every section of the common language file, in file order.
const std::vector<TCommonSection>& CommonSections();

// The name of the interface language in use ("English"); empty until the first switch.
extern std::string CurrentLanguage;
// Set once at start-up: the interface runs right to left.
extern bool IsRightToLeft;
// A path, a name or a number put into a sentence of a right-to-left interface, fenced once by
// left-to-right marks so that it keeps its own order there ("/home/user/out/" and not
// "home/user/out//"); as it is in a left-to-right interface (uCauses.h: where it is used).
std::string LtrRunText(const std::string& Text);

// Loads the common language file of a language (Language/common/<name>.lng below the
// program folder). False, with every table left as it was, when the file does not exist.
bool LoadLanguage(const std::string& languageName);

class TIniFile;

// Value syntax of a language file, applied to the value of key Key in Section:
//  1. blanks and control characters around it are trimmed;
//  2. "@Section[N]" (at least 5 characters, the first "[" before the last but one
//     character, N a whole number) stands for entry N of that section of the same file,
//     taken as written (not trimmed, not followed further);
//  3. every "<br>", in any letter case, becomes a line break.
// Values are read up to 2047 bytes and decoded as UTF-8 (invalid bytes become U+FFFD).
// A missing key gives an empty text.
std::string ReadLanguageValue(const TIniFile& Ini, const std::string& Section, const std::string& Key);
// Fills entries 0..Count-1 of Table from keys "0".."Count-1" of Section; a missing key
// empties its entry.
void ReadLanguageSection(const TIniFile& Ini, TTextTable& Table, size_t Count, const std::string& Section);
// The file Folder/Name.lng, found without regard to the letter case of Name; empty when
// there is none (or the name is no plain file name).
std::string FindLanguageFile(const std::string& Folder, const std::string& Name);

// Counted words. A text may hold groups "{{form|form|...}}": PluralText puts in place of
// each group the form the interface language uses for Count, so a translation words "1 file",
// "2 files" and "5 files" the way its language does. The forms stand in the language's order:
// English one|other; Russian one|few|many (1, 21 / 2-4, 22-24 / 0, 5-20, 25...); Arabic
// zero|one|two|few|many|other (0 / 1 / 2 / 3-10 / 11-99 / 100-102...). A group with fewer
// forms than the language has takes its last form; a text without groups stays as it is.
std::string PluralText(const std::string& Text, int64_t Count);
// Which form (from 0) of Language counts Count.
int PluralFormIndex(const std::string& Language, int64_t Count);

// ---------------------------------------------------------------------------
// Interface languages: name, own caption in the language menu, flag picture index.
struct TLanguageCaption {
    std::string sLanguage;
    std::string sCaption;
    int32_t ImageIndex = -1;
};
using TLanguageCaptions = std::vector<TLanguageCaption>;
extern TLanguageCaptions LanguageCaptions;

void AddLanguageCaption(const std::string& Language, int32_t ImageIndex, const std::string& Caption);
// Empties the list and appends the eleven interface languages.
void FillLanguageCaptions();
// Caption starts as Language and ImageIndex stays as the caller set it; the first row whose
// name equals Language (any letter case) gives its caption and flag index.
void GetLanguageCaption(const std::string& Language, std::string& Caption, int32_t& ImageIndex);
// Language starts as Caption; the first row whose caption equals it (any case) gives its name.
void GetLanguageByCaption(const std::string& Caption, std::string& Language);
// True for "Arabic" in any letter case.
bool IsRightToLeftLanguage(const std::string& Language);

// Windows language identifier to language name; an identifier the table lacks gives "English".
void LcidToLanguageName(int Lcid, std::string& LanguageName);
// The language identifier of a POSIX locale name ("de_DE.UTF-8" gives 1031); 0 when unknown
// (including "C" and "POSIX").
int LocaleToLcid(const std::string& Locale);
// The locale that names the language of messages: LC_ALL, else LC_MESSAGES, else LANG.
std::string EnvironmentLocale();
