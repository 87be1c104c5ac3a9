#include "common/e_uLanguage.h"

TTextTable e_General(21);
TTextTable e_Drives(32);
TTextTable e_Files(17);
TTextTable e_Message(20);
TTextTable e_Controls(32);
TTextTable s_About(2);
TTextTable s_Community(8);
TTextTable s_ChangeFirstCluster(4);
TTextTable s_SaveAnalysisInfo(12);
TTextTable s_CreateImage(13);
TTextTable s_CreateVirtual(3);
TTextTable s_DiskSize(10);
TTextTable s_FindPartitions(9);
TTextTable s_Goto(10);
TTextTable s_PreviewMain(62);
TTextTable s_PreviewDetails(29);
TTextTable s_Properties(60);
TTextTable s_Rename(7);
TTextTable s_FileExists(2);
TTextTable MasterChooseDrive(3);
TTextTable MasterAnalyseType(20);
TTextTable MasterFileTypes(13);
TTextTable MasterFileOptions(22);
TTextTable MasterReAnalyse(9);
TTextTable MasterProgress(10);
TTextTable MasterRecoverType(12);
TTextTable MasterFinish(4);
TTextTable MasterSaveOptions(11);
TTextTable MasterSaveProgress(5);
TTextTable MasterSelectDevice(19);
TTextTable MasterBurnOptions(17);
TTextTable MasterTrackList(8);
TTextTable MasterFileSelection(14);
TTextTable MasterFinalAction(10);
TTextTable MasterImageOptions(17);
TTextTable MasterFTPRecoveryOptions(5);
TTextTable MasterFTPFiles(6);
TTextTable MasterFTPOptions(12);
TTextTable MasterFTPClient(60);
TTextTable MasterFTPFinalAction(8);

std::string CurrentLanguage;
bool IsRightToLeft = false;

const std::vector<TCommonSection>& CommonSections() {
    static const std::vector<TCommonSection> sections = {
        {"e_General", &e_General, 21},
        {"e_Drives", &e_Drives, 32},
        {"e_Files", &e_Files, 17},
        {"e_Message", &e_Message, 20},
        {"e_Controls", &e_Controls, 32},
        {"s_About", &s_About, 2},
        {"s_Community", &s_Community, 8},
        {"s_ChangeFirstCluster", &s_ChangeFirstCluster, 4},
        {"s_SaveAnalysisInfo", &s_SaveAnalysisInfo, 12},
        {"s_CreateImage", &s_CreateImage, 13},
        {"s_CreateVirtual", &s_CreateVirtual, 3},
        {"s_DiskSize", &s_DiskSize, 10},
        {"s_FindPartitions", &s_FindPartitions, 9},
        {"s_Goto", &s_Goto, 10},
        {"s_PreviewMain", &s_PreviewMain, 62},
        {"s_PreviewDetails", &s_PreviewDetails, 29},
        {"s_Properties", &s_Properties, 60},
        {"s_Rename", &s_Rename, 7},
        {"s_FileExists", &s_FileExists, 2},
        {"MasterChooseDrive", &MasterChooseDrive, 3},
        {"MasterAnalyseType", &MasterAnalyseType, 20},
        {"MasterFileTypes", &MasterFileTypes, 13},
        {"MasterFileOptions", &MasterFileOptions, 22},
        {"MasterReAnalyse", &MasterReAnalyse, 9},
        {"MasterProgress", &MasterProgress, 10},
        {"MasterRecoverType", &MasterRecoverType, 12},
        {"MasterFinish", &MasterFinish, 4},
        {"MasterSaveOptions", &MasterSaveOptions, 11},
        {"MasterSaveProgress", &MasterSaveProgress, 5},
        {"MasterSelectDevice", &MasterSelectDevice, 19},
        {"MasterBurnOptions", &MasterBurnOptions, 17},
        {"MasterTrackList", &MasterTrackList, 8},
        {"MasterFileSelection", &MasterFileSelection, 14},
        {"MasterFinalAction", &MasterFinalAction, 10},
        {"MasterImageOptions", &MasterImageOptions, 17},
        {"MasterFTPRecoveryOptions", &MasterFTPRecoveryOptions, 5},
        {"MasterFTPFiles", &MasterFTPFiles, 6},
        {"MasterFTPOptions", &MasterFTPOptions, 12},
        {"MasterFTPClient", &MasterFTPClient, 60},
        {"MasterFTPFinalAction", &MasterFTPFinalAction, 8},
    };
    return sections;
}
