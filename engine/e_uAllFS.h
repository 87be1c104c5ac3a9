// Signature carving: finds files by their contents, whatever the file system, and reads
// such a file's bytes back.
//
// Model: the analysis driver feeds every 512-byte sector of a drive, in ascending order, to
// DeepAnalyseSystem (or a whole block of them to DeepAnalyseBlock). The carver keeps one
// open file at a time: an accepted start pattern of a type that may open files closes the
// open one and opens a new one; a file also ends at its type's trailing zeros, at a zip end
// record (OpenDocument and zip) or at the end of the run, and its size is cut at the last
// end pattern found in it. Finished files go to the found-file list under the drive's
// signature-search folder (-11), one sub-folder per type (-100 - t, t the catalogue index
// of the type's first entry), named "<text 5> 00001.ext" and on.
//
// Units: every position and size here counts 512-byte sectors, relative to the first byte
// of the drive, whatever the drive's own sector size. A carved file's FirstCluster is its
// first 512-byte sector.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/e_uFiles.h"
#include "engine/e_uSignatures.h"

// The state of one carving run.
struct TDeepAnalyseInfo {
    std::vector<int32_t> FileTypes;  // files added per catalogue entry (first entry of each extension)
    TFileInfo aFileInfo;             // the open file: FirstCluster = its first sector; aSize set at its close
    int32_t PredNumberSignature = 0;  // catalogue index of the open file, or of the file carved last
    bool SameSignaturesFound = false;
    bool CheckedForHalfFile = false;  // the sector just examined ended with a duplicate-begin pattern
    int64_t EOFSize = 0;              // when not 0: size up to the end of the last end pattern found
    bool LastByteIsNil = false;       // the sector just examined ended in 00 00
    // A file is open. Kept apart from FirstCluster so that a file that starts in sector 0
    // of the drive can be carved too.
    bool FileOpen = false;
    // The drive's size in bytes, taken at the start of the run: no carved file runs past it.
    int64_t DriveBytes = 0;
};

class TAllFS {
public:
    static constexpr int kSectorSize = 512;
    static constexpr int kReadRunSectors = 128;  // GetFileData reads 64 KiB at a time

    TDeepAnalyseInfo DeepAnalyseInfo;
    // Whether files of a type (extension with its dot) may be added; unset = every type.
    std::function<bool(const std::string& Ext)> OnCanFileBeAdded;

    // Prepares a run on a drive: marks it partly carved, makes sure its signature-search
    // folder exists and resets the carver. False when the run must not start (empty
    // catalogue, wrong drive number, drive without sectors).
    bool DoBeforeDeepAnalyse(int aDriveNumber);

    // Examines the 512-byte sector at offset iStart of buf, whose number is SectorNumber.
    // End patterns may run on into the bytes of buf after the sector. A sector that does
    // not fit in buf is ignored.
    void DeepAnalyseSystem(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber);

    // Examines every whole 512-byte sector of Block, the first numbered FirstSectorNumber,
    // then lets pending events be handled once. Answers IsAnalysing afterwards: False means
    // the run was stopped and the driver must not call DoAfterDeepAnalyse.
    bool DeepAnalyseBlock(std::span<const uint8_t> Block, int64_t FirstSectorNumber);

    // Ends a run that reached its end: the open file closes after sector LastSectorNumber.
    void DoAfterDeepAnalyse(int aDriveNumber, int64_t LastSectorNumber);

    // Bytes of a carved file from offset iStart: at most iSize bytes and never past the
    // file's size. Empty for a file without size, an offset past its end or a wrong drive.
    // The result ends early where the device or image ends or cannot be read.
    std::vector<uint8_t> GetFileData(const TFile& aFile, int64_t iStart, int64_t iSize);

    // Checks every vector form of the byte-pair search this processor can run against the
    // plain form; true when they all agree.
    static bool SelfTestPairScans();

private:
    // The start patterns among the candidates (from the catalogue's start index) in catalogue order.
    void AnalyseSector(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber);
    bool HeaderTest(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber,
                    const TFileSignatures::TCandidateMask& mask);
    void CheckIconHeader(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber);
    void ScanSameSignatures(const uint8_t* sector);
    void CheckHalfFile(const uint8_t* sector);
    void FindEndData(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber);
    void TruncateAtZeros(const uint8_t* sector, int64_t SectorNumber);
    void FindZipEnd(const uint8_t* sector, int64_t SectorNumber);
    void OpenFile(int index, int64_t SectorNumber);
    void CloseCarvedFile(int64_t SectorNumber);
    void AddCarvedFile();
};

extern TAllFS AllFS;

