#include "sectortools/uDiskTools.h"

#include "common/uSettingVars.h"
#include "mainwindow/uNavigate.h"
#include "sectortools/uCreateImage.h"
#include "sectortools/uCreateVirtualPartition.h"
#include "sectortools/uFindPartitions.h"

void InstallDiskTools() {
    TfCreateImage* image = CreateImageDialog();
    image->OnGetMountImageCreate = [] { return Settings.MountImage.Create; };
    image->OnSetMountImageCreate = [](const std::string& Folder) { Settings.MountImage.Create = Folder; };
    Launchers.CreateImage = [](int DriveNumber) { return CreateImageDialog()->Run(DriveNumber); };
    Launchers.FindPartitions = [](int DriveNumber) { return FindPartitionsDialog()->Run(DriveNumber); };
    Launchers.CreateVirtualPartition = [](int DriveNumber) { return CreateVirtualPartitionDialog()->Run(DriveNumber); };
}
