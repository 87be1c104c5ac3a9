// The libisofs half of the disc layer: the image tree built from the wizard's nodes, with
// found files as streams of our own, an earlier session imported into it, and the tree of an
// earlier session read back as nodes. Shared by the burn and the image-file runs. No Qt.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

// libburn declares its API in namespace burn when compiled as C++; libisofs gets its own
// copy of struct burn_source (the same layout) in the global namespace.
#include <libburn/libburn.h>
#define LIBISOFS_WITHOUT_LIBBURN 1
#include <libisofs/libisofs.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "saving/uDiscBackend.h"

// Starts libburn and libisofs once for the process.
bool InitDiscLibraries();
// Messages libburn and libisofs queued, passed to the monitor's log in the user's language.
void FlushDiscLibraryMessages(const TDiscRunMonitor& Monitor);
// Messages libburn and libisofs queued, dropped.
void DropDiscLibraryMessages();
// The libraries' messages of one run (a burn, an image, an erasing, a look at a disc): what
// was queued before it belongs to no run and is dropped when it begins, and what its end
// queues after its last look (a writer stopped by the run itself) is dropped when it ends.
// Each run's log thus holds its own messages. Declared before the run's image job, so that
// the job's end, which waits for the library's writer, comes first.
struct TDiscLibraryRun {
    TDiscLibraryRun();
    ~TDiscLibraryRun();
    TDiscLibraryRun(const TDiscLibraryRun&) = delete;
    TDiscLibraryRun& operator=(const TDiscLibraryRun&) = delete;
};

// What became of the files of one image: those that could not be read whole (known before
// the image is made, or met while its streams were read), those the image refused, the names
// shortened for the disc, and every file added, by its path in the image.
struct TIsoReadReport {
    std::mutex Lock;
    // Set when the run is stopped or ends: the found files' reads on the library's threads
    // ask the source nothing more (TReadStopBinding), so none holds the run's end.
    std::atomic<bool> StopReads{false};
    std::vector<std::string> ShortFiles;
    // Files whose source failed to read (an unreadable sector, an error the reader gave up
    // on), by shown path: the bytes read before it and the failure ("where: why", empty when
    // the source just ended early). Each is among ShortFiles too. A failure met before the
    // image was laid out cuts the file there; one met while the image is written comes after
    // its size is fixed (ZerosAfter): the rest of that file is zeros.
    struct TReadError {
        int64_t GoodBytes = 0;
        std::string Why;
        bool ZerosAfter = false;
    };
    std::map<std::string, TReadError> ReadErrors;
    std::vector<std::pair<std::string, std::string>> Refused;  // shown path, reason
    std::vector<std::string> Notes;  // names stored shortened or beyond UCS-2, the label changed
    struct TAdded {
        std::string ShownPath;  // the found path as the user chose it
        std::string ImagePath;  // the path in the image, folders separated by '/'
        int64_t Size = 0;       // the bytes it holds in the image
        int64_t FoundSize = 0;  // the found file's size
    };
    std::vector<TAdded> Added;
};

// After an image was written: reads its tree back from Source (Joliet when the image has
// it) and marks every added file that is not there, or not of its size, as refused. Files
// that were read short count as incomplete, the rest as saved. False when the tree could
// not be read back at all (nothing is marked then).
bool CheckIsoImage(IsoDataSource* Source, uint32_t Start, bool Joliet, TIsoReadReport& Report);

// Fills the monitor's account from a report (and the skipped count of the options), logs
// the refused and short files as errors, and answers whether every file arrived whole.
bool AccountIsoImage(TIsoReadReport& Report, const TDiscImageOptions& Options, const TDiscRunMonitor& Monitor,
                     TSaveAccount& Account);
// The folders of a tree whose found entries could not all be listed: each one's shown path
// and why.
std::vector<std::pair<std::string, std::string>> DiscTreeLostFolders(const TDiscNode& Root);

// One image being made: the libisofs image, its write options and the byte source that
// yields the image while the library's writer thread reads the found files.
// The volume name the ISO 9660 descriptor holds for Label: letters in upper case, A-Z, 0-9
// and "_" kept, a decimal digit of any script as its digit 0-9, every other character one
// "_", at most 32. Changed says whether a character other than a space was replaced (a
// change of case alone is none).
std::string IsoVolumeIdOf(const std::string& Label, bool& Changed);
// Puts that volume name into Descriptor (a block of 2048 bytes) when it is a primary volume
// descriptor; the images made here hold it so.
void PutIsoVolumeId(uint8_t* Descriptor, const std::string& Label);

struct TIsoImageJob {
    IsoImage* Image = nullptr;
    IsoWriteOpts* Opts = nullptr;
    ::burn_source* Source = nullptr;
    int64_t Size = 0;
    // Only the image's size is wanted: its files count at their found sizes unread, and no
    // writer starts (MakeIsoImage then sets Size and makes no byte of the image).
    bool SizeOnly = false;
    std::shared_ptr<TIsoReadReport> Report = std::make_shared<TIsoReadReport>();
    ~TIsoImageJob();
};

// Builds the image of Root's children. With ImportFrom, the tree of the session that starts
// at ImportStart is taken over first (the new session then refers to its files). MsBlock is
// the block the new session starts at; Overwrite (65536 bytes) receives the volume
// descriptors to write at block 0 of an overwriteable medium. False with Error set.
// Cancelled, when set, is asked between the files laid out (each file's readable length is
// found by reading it): once it answers true no more files are added.
bool MakeIsoImage(const TDiscNode& Root, const TDiscImageOptions& Options, IsoDataSource* ImportFrom,
                  uint32_t ImportStart, uint32_t MsBlock, uint8_t* Overwrite, TIsoImageJob& Job, std::string& Error,
                  const std::function<bool()>& Cancelled = {});

// The tree of the session that starts at Start, as nodes below Root.
bool ReadIsoTree(IsoDataSource* Source, uint32_t Start, bool Joliet, TDiscNode& Root, std::string& Error);

// The volume descriptors of the session that starts at block Start, as read through
// ReadBlock (block number, 2048-byte buffer).
struct TIsoVolumeInfo {
    bool Present = false;  // a primary volume descriptor is there
    std::string Label;
    int64_t VolumeBlocks = 0;
    TDiscFileSystem FileSystem;
};
TIsoVolumeInfo ReadIsoVolumeInfo(const std::function<bool(int64_t Block, uint8_t* Buffer)>& ReadBlock,
                                 int64_t Start);

// A libisofs error code as a cause ("the disc library gave error ..."), and as a line of a
// run's log, in the user's language.
std::string IsoErrorText(int Code);
std::string DiscLibraryErrorLine(int Code);
