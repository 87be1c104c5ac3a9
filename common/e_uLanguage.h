// Interface texts of the common language file: one fixed-size table per section, entry i
// holding key "i". The tables start empty and are filled by LoadLanguage.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

using TTextTable = std::vector<std::string>;

extern TTextTable e_General;  // 21 entries
extern TTextTable e_Drives;  // 32 entries
extern TTextTable e_Files;  // 17 entries
extern TTextTable e_Message;  // 20 entries
extern TTextTable e_Controls;  // 32 entries
extern TTextTable s_About;  // 2 entries
extern TTextTable s_Community;  // 8 entries
extern TTextTable s_ChangeFirstCluster;  // 4 entries
extern TTextTable s_SaveAnalysisInfo;  // 12 entries
extern TTextTable s_CreateImage;  // 13 entries
extern TTextTable s_CreateVirtual;  // 3 entries
extern TTextTable s_DiskSize;  // 10 entries
extern TTextTable s_FindPartitions;  // 9 entries
extern TTextTable s_Goto;  // 10 entries
extern TTextTable s_PreviewMain;  // 62 entries
extern TTextTable s_PreviewDetails;  // 29 entries
extern TTextTable s_Properties;  // 60 entries
extern TTextTable s_Rename;  // 7 entries
extern TTextTable s_FileExists;  // 2 entries
extern TTextTable MasterChooseDrive;  // 3 entries
extern TTextTable MasterAnalyseType;  // 20 entries
extern TTextTable MasterFileTypes;  // 13 entries
extern TTextTable MasterFileOptions;  // 22 entries
extern TTextTable MasterReAnalyse;  // 9 entries
extern TTextTable MasterProgress;  // 10 entries
extern TTextTable MasterRecoverType;  // 12 entries
extern TTextTable MasterFinish;  // 4 entries
extern TTextTable MasterSaveOptions;  // 11 entries
extern TTextTable MasterSaveProgress;  // 5 entries
extern TTextTable MasterSelectDevice;  // 19 entries
extern TTextTable MasterBurnOptions;  // 17 entries
extern TTextTable MasterTrackList;  // 8 entries
extern TTextTable MasterFileSelection;  // 14 entries
extern TTextTable MasterFinalAction;  // 10 entries
extern TTextTable MasterImageOptions;  // 17 entries
extern TTextTable MasterFTPRecoveryOptions;  // 5 entries
extern TTextTable MasterFTPFiles;  // 6 entries
extern TTextTable MasterFTPOptions;  // 12 entries
extern TTextTable MasterFTPClient;  // 60 entries
extern TTextTable MasterFTPFinalAction;  // 8 entries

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

// Loads the common language file of a language (Language/common/<name>.lng below the
// program folder). False, with every table left as it was, when the file does not exist.
bool LoadLanguage(const std::string& languageName);
