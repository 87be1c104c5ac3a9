// The analysis-information file (.dai): the analysed drives and the whole found-file list,
// saved and loaded again into a running program, where its drives are matched with the
// drives present and its files appended with new numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"

struct TDriveInfo;
struct TFile;

// True while an analysis-information file is being loaded.
extern bool IsAnalysisFileLoading;

struct TDriveAdded {
    int32_t OldNumber = 0;
    int32_t NewNumber = 0;
};
struct TFileAdded {
    int32_t OldNumber = 0;
    int32_t NewNumber = 0;
};

namespace dai {

inline constexpr uint8_t kFileTag[7] = {0xFA, 0xFB, 0xFC, 0x00, 0xFD, 0xFE, 0xFF};
inline constexpr uint8_t kSectionMarker[4] = {0xFB, 0xFC, 0x00, 0xFD};
inline constexpr int kVersion = 1;
// The longest text a str 1 field carries (its length byte stays below the sign nibble).
inline constexpr size_t kMaxStr1Units = 119;

// The file's integer encoding: |V| in N little-endian bytes, a negative value marked by the
// high nibble 0xF of the last byte.
void PutInt(std::string& out, int64_t value, int bytes);
// A UTF-8 string as its UTF-16 byte length (int N) and its code units.
void PutStr(std::string& out, const std::string& utf8, int lengthBytes);

// Bounds-checked reader over the whole file. Every count and length is checked against the
// bytes left; any failure sticks (ok() false) and every later read yields 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), size_(size) {}
    int64_t Int(int bytes);
    uint64_t Raw(int bytes);  // unsigned, no sign nibble (bitmaps, FAT entries)
    bool Bool() { return Int(1) != 0; }
    std::string Str(int lengthBytes);
    // An element count that must fit in what is left, at minElementBytes each.
    int64_t Count(size_t minElementBytes);
    bool Bytes(void* out, size_t n);
    bool Skip(size_t n);
    bool ok() const { return ok_; }
    void Fail(const std::string& why) {
        if (ok_) error_ = why;
        ok_ = false;
    }
    const std::string& error() const { return error_; }
    size_t pos() const { return pos_; }

private:
    const uint8_t* p_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
    std::string error_;
};

// One drive or file record of the format.
void WriteDrive(std::string& out, int number, const TDriveInfo& d);
bool ReadDrive(Reader& r, int& number, TDriveInfo& d);
void WriteFileRecord(std::string& out, int number, const TFile& f, bool withThumbnails);
bool ReadFileRecord(Reader& r, int& number, TFile& f);

}  // namespace dai

class TSaveAnalysisInfo {
public:
    std::string FFileName;
    bool FCanSaveThumbnails = false;
    bool FWithThumbnailsOnly = false;
    bool FOperationResult = false;
    bool FIncorrectVersion = false;
    bool FCanAbort = false;
    std::vector<TDriveAdded> FDrivesAdded;
    std::vector<TFileAdded> FFilesAdded;
    // Why the last save or load failed, for the message (empty after success or cancel).
    std::string FErrorDetail;
    // A load: each drive of the file that could not be placed, with the reason (one line
    // each), and the file records left out because they do not fit their drives.
    std::vector<std::string> FNotPlaced;
    int64_t FFilesLeftOut = 0;
    // A save: what the file could not keep (image paths too long for the format).
    std::vector<std::string> FSaveNotes;
    // The largest file a load reads.
    static constexpr int64_t kMaxLoadBytes = int64_t(2) << 30;

    TProgressOnProgressChanged OnProgressChanged;
    std::function<void(const std::vector<int>&)> OnLoaded;

    // Folder-model steps of a load: collapse a matched drive's node before its results go,
    // give a results folder its placeholder child, fill a placed drive's nodes.
    std::function<void(int DriveNumber)> OnCollapseDrive;
    std::function<void(int FileNumber)> OnAddNil;
    std::function<void(int DriveNumber)> OnFillDriveNodes;

    bool Save(const std::string& FileName, bool CanSaveThumbnails);
    bool Load(const std::string& FileName, bool WithThumbnailsOnly);
    static std::string GetDefaultFileName(const std::string& FileExt);

    // The runs without the progress window and the message (used by Save and Load).
    void SaveRun(const TProgressOnProgressChanged& progress);
    void LoadRun(const TProgressOnProgressChanged& progress);

private:
    // What a load reads from the file before anything loaded changes (uSaveAnalysisInfo_Load.cpp).
    struct TLoadedRecords;
    void LoadFile(const TProgressOnProgressChanged& progress);
    // The steps of LoadFile. A reading step answers false where the load ends: FErrorDetail
    // says why, and stays empty when the user stopped the load.
    bool ReadWholeFile(std::string& Data);
    bool ReadHeader(dai::Reader& r);
    bool ReadDrives(dai::Reader& r, TLoadedRecords& Loaded);
    bool ReadFiles(dai::Reader& r, TLoadedRecords& Loaded, const TProgressOnProgressChanged& report);
    void MatchDrives(TLoadedRecords& Loaded);
    void PlaceDrives(const TLoadedRecords& Loaded);
    void AppendFiles(TLoadedRecords& Loaded, const TProgressOnProgressChanged& report);
    void LinkUpPlacedDrives();
    // The lines naming what a load could not place or a save could not keep.
    std::string Notes(bool loading) const;
    void ReportResult(bool loading);
};

extern TSaveAnalysisInfo SaveAnalysisInfo;
