// The one check every saving back end applies before a found name becomes part of a path on
// the user's disk. Found names are hostile input: a name is first tested and repaired by the
// file-name routines of uFunctions (refused characters, control characters, "", "." and ".."),
// then the joined path must stay below the folder the user chose.
#pragma once

#include <cstddef>
#include <string>

// True when Path names Folder itself or something below it: every component of the part
// after Folder is a plain name (no "", "." or ".."), and the nearest existing ancestor of
// Path, with its symbolic links resolved, lies at or below Folder with its links resolved.
bool IsPathBelowFolder(const std::string& Folder, const std::string& Path);

// Folder joined with Name when Name is a valid file name and the result stays below Folder;
// empty otherwise.
std::string JoinOutputPath(const std::string& Folder, const std::string& Name);

// Longest file name, in bytes, that Linux file systems take.
constexpr size_t kMaxFileNameBytes = 255;
// A name of at most kMaxFileNameBytes bytes passes unchanged. A longer one is cut to leave
// room for a " (n)" counter: the part before the extension loses its end (never inside a
// UTF-8 character) and the extension (from the last ".", when it is short) is kept.
std::string ShortenFileName(const std::string& Name);

// Settles a found name for writing. RenameChoice is the last answer of the rename question
// in this saving (1 go on, 7 skip this one, 9 skip all; start each saving with 1).
// True with Name valid (possibly repaired or renamed by the user) and no longer than a file
// system takes (ShortenFileName); false when the entry is to be skipped. A name that is
// valid already leaves RenameChoice alone.
bool SettleOutputName(std::string& Name, bool IsFolder, int& RenameChoice);
