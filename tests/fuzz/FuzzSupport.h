// What the fuzz targets share, after the in-memory image targets of the forensic tools: the
// input stands as an image file that the engine opens by its path, the engine's lists start
// empty for every input, and every found file is read back.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "platform/pReadFaults.h"

namespace fuzzsupport {

// This process's image file with the extension Ext (".img", ".dsk", ".vmdk" ...), holding
// Size bytes of Data; the same file is rewritten for every input and removed at exit.
inline std::string WriteImage(const uint8_t* Data, size_t Size, const std::string& Ext) {
    static std::map<std::string, std::string> paths;
    std::string& path = paths[Ext];
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/davensil-fuzz-XXXXXX" + Ext;
        const int fd = ::mkstemps(pattern.data(), int(Ext.size()));
        if (fd < 0) std::abort();
        ::close(fd);
        path = pattern;
        static struct Cleanup {
            ~Cleanup() {
                for (const auto& [ext, p] : paths) ::unlink(p.c_str());
            }
        } cleanup;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < Size) {
        const ssize_t n = ::write(fd, Data + done, Size - done);
        if (n <= 0) std::abort();
        done += size_t(n);
    }
    ::close(fd);
    return path;
}

// An empty drive list and found-file list, no open handle, every prompt answered with OK.
inline void ResetEngine() {
    Drives.Clear();
    Drives.VMwares.clear();
    Drives.Current = -1;
    Files.List.clear();
    Files.FoundCount = 0;
    NTFS.InvalidateCaches();
    OnProcessMessages = nullptr;
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    IsAnalysing = false;
    IsRecovering = false;
}

// Adds the image as a drive of the given kind and file system, as a partition found on a
// disk would be: the targets for the file systems start from a known system.
inline int AddDrive(const std::string& Path, int32_t DriveType, TDriveSystem System) {
    TDriveInfo d;
    d.Drive = Path;
    d.Caption = d.DriveLetter = "fuzz";
    d.DriveType = DriveType;
    d.DriveSystem = d.DefaultSystem = System;
    Drives.List.push_back(d);
    Drives.Current = Drives.Count() - 1;
    return Drives.Current;
}

// With DAVENSIL_FUZZ_READ_ERRORS set, the last four bytes of every input name sectors of its
// image that cannot be read (from the 512-byte unit the first two give, counted back from
// the image's last, as many as the last two give, at least one), so that the parsers meet
// failing reads where the input says. The seeds end in zeros, in the part of a volume
// read last: their faults hit the volume's last unit, not its boot sector, and the run
// starts from what the seeds reach. The faults stay until the next input.
inline std::string ReadFaultsFor(const std::string& Path, const uint8_t* Data, size_t Size) {
    static const bool enabled = std::getenv("DAVENSIL_FUZZ_READ_ERRORS") != nullptr;
    if (!enabled || Size < 4) return {};
    const uint8_t* t = Data + Size - 4;
    const unsigned units = unsigned((Size + 511) / 512);
    const unsigned first = units - 1 - (unsigned(t[0]) | unsigned(t[1]) << 8) % units;
    const unsigned count = 1 + (unsigned(t[2]) | unsigned(t[3]) << 8) % 64;
    return Path + "=" + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// Analyses a drive and reads the first 256 KiB of every file found, as saving would. With
// read faults (Faults, as ReadFaultsFor gives them), every read that its status calls good
// must hold the same bytes as the same read with no fault: a failing read never passes for
// a good one (zeros in place of the bytes, a file cut short without a word).
inline void AnalyseAndRead(int DriveNumber, const std::string& Faults = {}) {
    davensil::platform::SetReadFaults(Faults);
    Drives.GetInfo(DriveNumber, true, false, true);
    IsAnalysing = true;
    AnalyseDrive(DriveNumber);
    IsAnalysing = false;
    IsRecovering = true;
    const std::vector<TFile> files = Files.List;
    for (const TFile& f : files) {
        if (f.FileInfo.blnFolder || f.FileInfo.FirstCluster < 0) continue;
        for (int64_t at = 0; at < std::min<int64_t>(f.FileInfo.aSize, 256 << 10); at += 128 << 10) {
            TFileReadStatus status;
            const std::vector<uint8_t> data = ReadFileData(f, -1, at, 128 << 10, &status);
            if (!Faults.empty() && !status.Failed) {
                davensil::platform::SetReadFaults("");
                const std::vector<uint8_t> clean = ReadFileData(f, -1, at, 128 << 10);
                davensil::platform::SetReadFaults(Faults);
                if (clean != data) std::abort();
            }
            if (data.empty()) break;
        }
    }
    IsRecovering = false;
    davensil::platform::SetReadFaults("");
}

}  // namespace fuzzsupport
