// The road of a found name to a path on the user's disk, owned here for every saving back
// end: each asks PlaceOutputFile once per file. Found names are hostile input: a name is
// first tested and repaired by the file-name routines of uFunctions (refused characters,
// control characters, "", "." and "..", with the rename question), then joined to the
// chosen folder, the joined path must stay below that folder, and a clash with an existing
// entry is settled by the file-exists question or its remembered "all" answer, with the
// first free "name (n).ext" as the proposed new name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// ---------------------------------------------------------------------------
// The file-exists question of a saving. The main window's file-exists dialog fills
// OnShowFileExists; its answer is remembered in FileExistsRenameResult until a caller writes
// it (each saving starts by writing rrSkip, so "all" answers last for one saving).
enum TRenameResult { rrReplace, rrReplaceAll, rrSkip, rrSkipAll, rrRename, rrRenameAll };
extern TRenameResult FileExistsRenameResult;
// (name, folder, proposed free name, Replace offered, out: the name typed) -> the answer.
extern std::function<TRenameResult(const std::string& aFileName, const std::string& aPath,
                                   const std::string& ReplaceFileName, bool CanReplace, std::string& NewFileName)>
    OnShowFileExists;
// Asks OnShowFileExists and remembers the answer; unset, the proposed name is taken (rrRename).
TRenameResult ShowFileExists(const std::string& aFileName, const std::string& aPath,
                             const std::string& ReplaceFileName, bool CanReplace, std::string& NewFileName);

// The one rule of every "name (n).ext" of a clash, for a folder on disk, a server folder, an
// image's tree and the wizard's trees alike. The extension is the part from the last dot,
// dot included, unless that dot begins the name (".profile" has none); Base is the rest.
void SplitExtension(const std::string& Name, std::string& Base, std::string& Ext);
// "Base (n).ext" of a file's Name; a folder's Name has no extension: "Name (n)". A result
// that would pass kMaxFileNameBytes has its Base cut to fit (the extension kept).
std::string NumberedName(const std::string& Name, int64_t n, bool IsFolder = false);
// Name without the counter a NumberedName gave it ("a (3).txt" -> "a.txt"); Name as it
// stands when it holds none.
std::string UnnumberedName(const std::string& Name, bool IsFolder = false);
// The first NumberedName of Name, the counter starting at 2, for which Taken is false; empty
// when none is free.
std::string FirstFreeName(const std::string& Name, const std::function<bool(const std::string&)>& Taken,
                          bool IsFolder = false);
// The first free name in Folder on disk for Name (an existing entry of any kind takes a name).
std::string FirstFreeName(const std::string& Folder, const std::string& Name, bool IsFolder = false);

// True when an entry of that path exists (also a folder or a dangling link).
bool OutputPathExists(const std::string& Path);

// True when Path names Folder itself or something below it: every component of the part
// after Folder is a plain name (no "", "." or ".."), and the nearest existing ancestor of
// Path, with its symbolic links resolved, lies at or below Folder with its links resolved.
bool IsPathBelowFolder(const std::string& Folder, const std::string& Path);

// Folder with its symbolic links resolved (its nearest existing ancestor resolved, the rest
// appended): what the two routines below compare with. Empty when it cannot be resolved.
std::string ResolveOutputFolder(const std::string& Folder);
// The same for a Folder resolved already (RealFolder, from ResolveOutputFolder), for a
// caller that checks many paths below one folder it knows has not changed meanwhile. RealPath,
// when given, receives Path resolved the same way (when it is below).
bool IsPathBelowFolder(const std::string& Folder, const std::string& Path, const std::string& RealFolder,
                       std::string* RealPath = nullptr);

// Folder joined with Name when Name is a valid file name and the result stays below Folder;
// empty otherwise.
std::string JoinOutputPath(const std::string& Folder, const std::string& Name);

// Longest file name, in bytes, that Linux file systems take.
constexpr size_t kMaxFileNameBytes = 255;
// A name of at most kMaxFileNameBytes bytes passes unchanged. A longer one is cut to leave
// room for a " (n)" counter: the part before the extension loses its end (never inside a
// UTF-8 character) and the extension (from the last ".", when it is short) is kept.
std::string ShortenFileName(const std::string& Name);

// Which names a destination takes.
enum class TNameRule {
    Windows,  // FAT, exFAT, NTFS folders (and an image's or a server's names): \ / : * ? " < > |
              // and control characters are refused
    Posix,    // every other Linux file system: only "/" and NUL are refused
};
// The rule of the file system that holds Folder (its nearest existing ancestor while it does
// not exist yet): Windows for FAT, exFAT and NTFS, through the kernel or a FUSE driver of a
// block device; Posix for the rest.
TNameRule OutputNameRule(const std::string& Folder);
// A name a destination of Rule takes as it stands: not "", "." or "..", no refused character.
bool IsValidOutputName(const std::string& Name, TNameRule Rule);

// The rename dialog's answers (its modal results), kept between questions of one saving.
enum TRenameChoice : int { rcRename = 1, rcSkip = 7, rcSkipAll = 9 };

// Settles a found name for writing. RenameChoice is the last answer of the rename question
// in this saving (a TRenameChoice; start each saving with rcRename).
// True with Name valid (possibly repaired or renamed by the user) and no longer than a file
// system takes (ShortenFileName); false when the entry is to be skipped. A name that is
// valid already leaves RenameChoice alone. Rule is the destination's: only a name it refuses
// is repaired or asked about (and then as for every destination).
bool SettleOutputName(std::string& Name, bool IsFolder, int& RenameChoice, TNameRule Rule = TNameRule::Windows);

// Where one found file goes. Ready: Path is the full path below Folder and Overwrite tells
// whether an existing file there is to be replaced. Skipped: the user's answers skip it.
// Failed: no valid place could be had (no free name, the path would leave the folder).
enum class TOutputPlace { Ready, Skipped, Failed };

// Settles a found file's place in Folder: its name (SettleOutputName with RenameChoice, by
// the rule of Folder's file system, OutputNameRule),
// the join and the below-the-folder check, and a clash with an existing entry (the
// file-exists question, or the "all" answer kept in FileExistsRenameResult; a typed name
// that also exists is asked about again). CanReplace offers the two Replace answers.
// RealFolder, when given, is Folder resolved just now (ResolveOutputFolder, or the RealPath of
// a check): then it is not resolved again unless a question was asked meanwhile.
// Rule, when given, is OutputNameRule of Folder found already (a saving asks it once).
// PlainName, when given, receives the name the counter of Path's name was added to (the
// settled found name, or a name typed), or Path's own name when no counter was added: a
// name taken after all is numbered again from it.
TOutputPlace PlaceOutputFile(const std::string& Folder, const std::string& FoundName, bool CanReplace,
                             int& RenameChoice, std::string& Path, bool& Overwrite,
                             const std::string& RealFolder = {}, const TNameRule* Rule = nullptr,
                             std::string* PlainName = nullptr);
