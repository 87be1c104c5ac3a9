// Facts about the machine the program runs on: computer, user and operating-system names
// for the properties and the information panel, and the model and serial number of disks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TSystemInfo {
    std::string sComputerName;
    std::string sUserName;
    std::string sOSName;
};
extern TSystemInfo SystemInfo;

// A table of query results: row 0 the column names, rows 1.. the values.
using T2DimStrArray = std::vector<std::vector<std::string>>;

// Fills the record with GetComputerNameStr, GetUserNameStr and GetOSName.
void FillSystemInfo(TSystemInfo& Info);
// The host name, trimmed; empty on failure.
std::string GetComputerNameStr();
// The name of the user the program runs as (effective user), trimmed; empty on failure.
std::string GetUserNameStr();
// PRETTY_NAME of os-release (/etc/os-release, else /usr/lib/os-release), else NAME and
// VERSION, else the kernel's name and release.
std::string GetOSName();
// The same from given os-release text and uname fields (empty text: uname only).
std::string OSNameFrom(const std::string& OsRelease, const std::string& SysName, const std::string& Release);

// There is no management service here: the query routines answer -1 (failure).
int WmiQueryRows(const std::string& Query, T2DimStrArray& Rows, int& ObjectCount);
int WmiQueryValue(const std::string& Query, const std::string& PropertyName, std::string& Value);

// Model of a disk (kernel name "sdb" or device node "/dev/sdb") from sysfs and udev; empty
// when unknown. Kept under its historic name for the drive list.
bool GetDriveModelByWmi(const std::string& Disk, std::string& Model);
// Model and serial number of a disk from sysfs and udev (read-only sources only; no
// command is sent to the device). True when either is known.
bool GetDriveIdentifyInfo(const std::string& Disk, std::string& Model, std::string& Serial);
// ATA IDENTIFY strings: the two bytes of every 16-bit word swapped, read as text, trimmed.
std::string DecodeIdentifyString(const uint8_t* Data, size_t Length);
