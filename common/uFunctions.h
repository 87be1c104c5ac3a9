// General routines every subsystem calls: how sizes, numbers and dates look on screen, the
// program folder and path joining, the test and repair of file names before a recovered
// file is written, the user's special folders, the administrator test, colour arithmetic
// and the per-language choices. Every routine catches its own failures and returns a
// neutral result (empty text, false, 0).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Number and date conventions of the user. Filled from the environment's locale by
// InitFormatSettings (the GUI may overwrite them from its own locale at start-up).
struct TFormatSettings {
    std::string ThousandSeparator = ",";
    std::string DecimalSeparator = ".";
    // strftime patterns of the short date and the long time.
    std::string ShortDatePattern = "%m/%d/%Y";
    std::string LongTimePattern = "%H:%M:%S";
    std::string ShortTimePattern = "%H:%M";
};
extern TFormatSettings FormatSettings;
// Reads the separators and date patterns of the locale named by LC_ALL / LC_NUMERIC /
// LC_TIME / LANG. A locale without a thousands separator keeps ",".
void InitFormatSettings();

// ---------------------------------------------------------------------------
// Formatting
std::string FormatNumber(int64_t Value);
// Precision is the number of significant digits kept (at most 15 are meaningful).
std::string FormatFloatShort(double Value, int Precision, int Decimals, bool WholeNumber);
// "1.5 KB"; with WithBytes and a size other than 0, the exact count follows in brackets.
std::string FormatFileSize(int64_t Size, bool WithBytes = false);
// "1,536 bytes"
std::string FormatByteCount(int64_t Size);
// Format "c" (short date and long time), "ddddd" (short date), "t", "tt" or a pattern of
// d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz and quoted text. Empty for 0
// and for any time on 1 January 1980.
std::string FormatFileDate(const std::string& Format, double DateTime);
// Hexadecimal text (blanks around it and a leading 0x allowed) to a number; empty text gives
// 0 and true. More than 16 significant digits do not fit and give false.
bool HexToInt64(const std::string& Text, int64_t& Value);
bool IsStringInArray(const std::string& S, const std::vector<std::string>& Items, bool CaseSensitive);
std::string DeleteAllOccurrences(const std::string& Text, const std::string& Part);
// Shortens Text from its end until TextWidth(Text [+ "..."]) fits Width; true when it was
// shortened or emptied. TextWidth measures a text in pixels.
bool FitTextToWidth(std::string& Text, int Width, const std::function<int(const std::string&)>& TextWidth,
                    bool WithEllipsis);

// ---------------------------------------------------------------------------
// Text helpers
// Blanks and control characters (code below 33) removed from both ends.
std::string Trim(const std::string& S);
std::string UpperCaseAscii(const std::string& S);
// Upper case of Latin, Greek and Cyrillic letters in UTF-8 text; other characters as they are.
std::string UpperCaseUtf8(const std::string& S);
bool SameTextUtf8(const std::string& A, const std::string& B);
// Valid UTF-8: every byte that does not belong to a valid sequence becomes U+FFFD.
std::string SanitizeUtf8(const std::string& S);
// A whole decimal integer with an optional sign; false for anything else.
bool TryStrToInt(const std::string& S, int64_t& Value);

// ---------------------------------------------------------------------------
// Paths and files. Paths join with '/'.
// The folder that holds the program's Language folder, with a trailing '/': the
// environment variable DAVENSIL_APP_DIR when set, else the executable's folder or the
// nearest of its ancestors that holds "Language", else the executable's folder.
std::string GetAppFolder();
// The user's configuration folder of the program ($XDG_CONFIG_HOME/Tolvar Davensil 3.9/),
// with a trailing '/'; created when missing.
std::string GetConfigFolder();
// Appends '/' to a non-empty path that does not end with one.
std::string IncludeBackslash(const std::string& Path);
std::string CombinePath(const std::string& Folder, const std::string& RelativePath);
std::string JoinPath(const std::string& Folder, const std::string& RelativePath);
// Creates the folder of a file path with every missing parent.
void ForceFileFolder(const std::string& FileName);
// Names of the files (not folders) in Folder whose extension is Extension, any letter case.
void ListFilesByExtension(const std::string& Folder, const std::string& Extension,
                          std::vector<std::string>& Files);
// Opens a file, folder or address with the desktop's handler. Filled by the GUI; unset
// does nothing. Only the program's own addresses, help files and folders are passed here.
extern std::function<void(const std::string& Document)> OnOpenDocument;
void OpenDocument(const std::string& Document);

// ---------------------------------------------------------------------------
// File names before writing. Refused: \ / : * ? " < > |, NUL and control characters;
// a name that is empty, "." or ".." is refused as a whole.
// 1-based position of the first refused character; 0 when there is none.
int InvalidFileNameCharPos(const std::string& Name);
bool IsValidFileName(const std::string& Name);
void ShowInvalidFileNameMessage();
// Every refused character becomes Replacement ('_' when Replacement itself is refused);
// ".", ".." and the empty name become runs of Replacement.
std::string ReplaceInvalidChars(const std::string& Name, char Replacement);
std::string RemoveInvalidChars(const std::string& Name);
// The rename dialog: shows the old name, leaves the new name in Name, returns its modal
// result (1 rename, 7 skip, 9 skip all). Filled by the GUI; unset answers 7.
extern std::function<int(std::string& Name, bool IsFolder)> OnAskRename;
// 1 go on with Name, 7 skip, 9 skip all (or whatever else the rename dialog returns).
int AskValidFileName(std::string& FileName, bool IsFolder);

// ---------------------------------------------------------------------------
// Special folders (the shell's folder identifiers); engine/e_uSystemFolders.h finds them
// among the drives and found folders.
enum : int {
    CSIDL_DESKTOP = 0x0000,
    CSIDL_PERSONAL = 0x0005,
    CSIDL_MYMUSIC = 0x000d,
    CSIDL_MYVIDEO = 0x000e,
    CSIDL_DESKTOPDIRECTORY = 0x0010,
    CSIDL_MYPICTURES = 0x0027,
};
std::string GetSystemFolderPath(int Csidl);
// Path relative to the root of the file system that holds it, beginning with '/'.
std::string PathBelowMountPoint(const std::string& Path);

// ---------------------------------------------------------------------------
// System
// True for root and for members of the group that may read the raw disks ("disk").
bool IsUserAdmin();

// ---------------------------------------------------------------------------
// Colours: 0x00BBGGRR.
uint32_t DarkenColor(uint32_t Color, double Percent);
uint32_t BlendColors(uint32_t First, uint32_t Second, int Percent);

// ---------------------------------------------------------------------------
// Per-language choices (read CurrentLanguage).
bool IsRussianOrUkrainian();
std::string GetSiteAddress();
std::string GetSiteRootAddress();
std::string GetSiteUrl();
std::string GetSupportPageUrl();
std::string GetSupportEmail();
