/*
 * Loads and saves the program's settings through one table that ties each INI key to a variable.
 * KeyTable builds that table for a given TSettings; ReadSettingsFile and SaveSettings both walk it
 * over the global Settings, so a key added there is read and written without further code.
 * LoadSettings lays the values in layers, built-in defaults first, then the program folder's file,
 * then the user's. GetFirstRunLanguage works apart from the table, on the small first-start file,
 * and sets IsFirstRun.
 */
#include "common/uSettingVars.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uHost.h"
#include "common/uIniFile.h"

TSettings Settings;
bool IsFirstRun = false;

namespace {

enum class TKind { String, Integer, Boolean, Secret };

// Var has lost its type, so Kind alone decides how it is cast back: String and Secret point to a
// std::string, Integer to an int32_t, Boolean to a bool. A wrong pairing would compile and corrupt
// memory, which is why rows are added through the typed lambdas of KeyTable. Key is a std::string
// because the column keys are put together at run time.
struct TKey {
    const char* Section;
    std::string Key;
    TKind Kind;
    void* Var;
};

// Every key of Settings.ini in the order it is read and written, bound to the variables of s.
std::vector<TKey> KeyTable(TSettings& s) {
    // The rows hold pointers into s, so the table must not be used after s is gone.
    std::vector<TKey> t;
    const auto str = [&](const char* sec, const char* key, std::string& v) { t.push_back({sec, key, TKind::String, &v}); };
    const auto secret = [&](const char* sec, const char* key, std::string& v) { t.push_back({sec, key, TKind::Secret, &v}); };
    const auto num = [&](const char* sec, const std::string& key, int32_t& v) { t.push_back({sec, key, TKind::Integer, &v}); };
    const auto flag = [&](const char* sec, const char* key, bool& v) { t.push_back({sec, key, TKind::Boolean, &v}); };
    // The array's size sets the number of keys: the three widths of RecoveryList give
    // Column0Width, Column1Width and Column2Width. Enlarging an array in TSettings therefore adds
    // keys to the file.
    const auto columns = [&](const char* sec, auto& widths) {
        for (size_t i = 0; i < widths.size(); ++i) num(sec, "Column" + std::to_string(i) + "Width", widths[i]);
    };

    auto& m = s.Main;
    str("Main", "Language", m.Language);
    num("Main", "Left", m.Left);
    num("Main", "Top", m.Top);
    num("Main", "Width", m.Width);
    num("Main", "Height", m.Height);
    flag("Main", "Maximize", m.Maximize);
    num("Main", "TreeWidth", m.TreeWidth);
    num("Main", "RightPanelsWidth", m.RightPanelsWidth);
    flag("Main", "ImageBar", m.ImageBar);
    flag("Main", "CommunityBar", m.CommunityBar);
    flag("Main", "WhereBar", m.WhereBar);
    flag("Main", "EncryptedInColor", m.EncryptedInColor);
    flag("Main", "PreviewInStatusBar", m.PreviewInStatusBar);

    num("FileList", "ViewStyle", s.FileList.ViewStyle);
    num("FileList", "SortIndex", s.FileList.SortIndex);
    num("FileList", "SortRevers", s.FileList.SortRevers);
    columns("FileList", s.FileList.ColumnWidths);

    num("FileListDisks", "ViewStyle", s.FileListDisks.ViewStyle);
    num("FileListDisks", "SortIndex", s.FileListDisks.SortIndex);
    num("FileListDisks", "SortRevers", s.FileListDisks.SortRevers);
    columns("FileListDisks", s.FileListDisks.ColumnWidths);

    flag("DiskManager", "IsOn", s.DiskManager.IsOn);
    num("DiskManager", "Height", s.DiskManager.Height);
    flag("DiskManager", "Legend", s.DiskManager.Legend);

    flag("Preview", "IsOn", s.Preview.IsOn);

    auto& r = s.RecoveryList;
    flag("RecoveryList", "IsOn", r.IsOn);
    num("RecoveryList", "Height", r.Height);
    flag("RecoveryList", "Menu", r.Menu);
    num("RecoveryList", "ViewStyle", r.ViewStyle);
    num("RecoveryList", "SortIndex", r.SortIndex);
    num("RecoveryList", "SortRevers", r.SortRevers);
    columns("RecoveryList", r.ColumnWidths);

    auto& h = s.HexViewer;
    num("HexViewer", "Left", h.Left);
    num("HexViewer", "Top", h.Top);
    num("HexViewer", "Width", h.Width);
    num("HexViewer", "Height", h.Height);
    flag("HexViewer", "Maximize", h.Maximize);
    flag("HexViewer", "InfoIsOn", h.InfoIsOn);
    flag("HexViewer", "GotoIsOn", h.GotoIsOn);

    flag("Master", "ShowOnStartup", s.Master.ShowOnStartup);
    flag("Master", "AutoClose", s.Master.AutoClose);

    auto& mr = s.Master_Recovery;
    num("Master_Recovery", "Type", mr.Type);
    flag("Master_Recovery", "Remember", mr.Remember);
    str("Master_Recovery", "Path", mr.Path);
    flag("Master_Recovery", "Folders", mr.Folders);
    flag("Master_Recovery", "ADS", mr.ADS);
    flag("Master_Recovery", "CanReplaceSymbols", mr.CanReplaceSymbols);
    str("Master_Recovery", "UnknownSymbols", mr.UnknownSymbols);

    str("Master_ISO", "File", s.Master_ISO.File);

    auto& f = s.Master_FTP;
    str("Master_FTP", "ServerName", f.ServerName);
    str("Master_FTP", "UserName", f.UserName);
    // As a Secret, this key is read like a String but saved as an empty one; registering it with
    // str would put the password into the file.
    secret("Master_FTP", "Password", f.Password);
    flag("Master_FTP", "RememberPassword", f.RememberPassword);
    str("Master_FTP", "RemoteDir", f.RemoteDir);
    flag("Master_FTP", "PassiveMode", f.PassiveMode);

    auto& p = s.Master_FTP_Proxy;
    flag("Master_FTP_Proxy", "Use", p.Use);
    str("Master_FTP_Proxy", "ServerName", p.ServerName);
    str("Master_FTP_Proxy", "UserName", p.UserName);
    secret("Master_FTP_Proxy", "Password", p.Password);
    flag("Master_FTP_Proxy", "RememberPassword", p.RememberPassword);

    auto& fi = s.Find;
    flag("Find", "Advanced", fi.Advanced);
    str("Find", "Text", fi.Text);
    flag("Find", "CaseSensitive", fi.CaseSensitive);
    flag("Find", "WholeWords", fi.WholeWords);
    flag("Find", "HiddenFiles", fi.HiddenFiles);
    flag("Find", "SystemFiles", fi.SystemFiles);
    flag("Find", "BySize", fi.BySize);
    num("Find", "SizeType", fi.SizeType);
    num("Find", "SizeAtLeast", fi.SizeAtLeast);
    num("Find", "SizeSpecify", fi.SizeSpecify);
    flag("Find", "ByDate", fi.ByDate);
    num("Find", "DateCreated", fi.DateCreated);
    num("Find", "DateType", fi.DateType);

    str("MountImage", "Create", s.MountImage.Create);
    return t;
}

// HOME counts only as an absolute path; when it is unset, empty or relative, the root folder is
// used.
std::string DefaultImageFolder() {
    const char* h = std::getenv("HOME");
    return (h && *h == '/') ? IncludeBackslash(h) : std::string("/");
}

}  // namespace

// Counts the rows of a table built over a temporary TSettings, so the global Settings is neither
// read nor changed.
int SettingsKeyCount() {
    TSettings s;
    return static_cast<int>(KeyTable(s).size());
}

// Without a configuration folder the result stays empty instead of a bare "Settings.ini", which
// would point into the current directory. Callers test for the empty name before they open
// anything.
std::string SettingsFileName() {
    const std::string config = GetConfigFolder();
    return config.empty() ? std::string() : config + "Settings.ini";
}

std::string FirstRunFileName() {
    const std::string config = GetConfigFolder();
    return config.empty() ? std::string() : config + "FirstRun.ini";
}

namespace {

// Every key the file holds replaces the value it has now; the others keep theirs.
void ReadSettingsFile(const std::string& FileName) {
    // A file that is absent or unreadable is no error: the values set so far stay as they are,
    // which lets LoadSettings call this for both layers without checking.
    if (FileName.empty() || ::access(FileName.c_str(), R_OK) != 0) return;
    const TIniFile ini(FileName);
    // Both sizes must be in the file, since one alone does not describe a window. Either layer can
    // set Placed, and the second does not clear what the first has set.
    if (ini.ValueExists("Main", "Width") && ini.ValueExists("Main", "Height")) Settings.Main.Placed = true;
    for (const TKey& k : KeyTable(Settings)) {
        switch (k.Kind) {
            case TKind::String:
            case TKind::Secret: {
                auto& v = *static_cast<std::string*>(k.Var);
                // The present value is passed as the default, so a key missing from this file
                // keeps what the earlier layer gave it. The other kinds do the same.
                v = ini.ReadString(k.Section, k.Key, v);
                break;
            }
            case TKind::Integer: {
                auto& v = *static_cast<int32_t*>(k.Var);
                v = ini.ReadInteger(k.Section, k.Key, v);
                break;
            }
            case TKind::Boolean: {
                auto& v = *static_cast<bool*>(k.Var);
                v = ini.ReadBool(k.Section, k.Key, v);
                break;
            }
        }
    }
}

}  // namespace

void LoadSettings() {
    try {
        // Starting from a fresh TSettings also resets Placed and the passwords, which a second
        // load would otherwise carry over.
        Settings = TSettings();
        // This default depends on the environment, so it cannot stand in TSettings. It has to be
        // set before the files are read, or it would overwrite the folder they give.
        Settings.MountImage.Create = DefaultImageFolder();
        // A Settings.ini shipped in the program folder only gives the defaults; the user's
        // own file, when there is one, has the last word.
        ReadSettingsFile(GetAppFolder() + "Settings.ini");
        ReadSettingsFile(SettingsFileName());
        // The sort direction is either 1 or -1; any other number from a file, such as 0, becomes
        // 1. This must follow both reads, because either file may bring such a value.
        if (Settings.FileList.SortRevers != 1 && Settings.FileList.SortRevers != -1) Settings.FileList.SortRevers = 1;
        if (Settings.FileListDisks.SortRevers != 1 && Settings.FileListDisks.SortRevers != -1)
            Settings.FileListDisks.SortRevers = 1;
    } catch (...) {
        // The defaults stand: the program runs with them.
    }
    ProcessMessages();
}

bool SaveSettings() {
    try {
        const std::string name = SettingsFileName();
        // With no configuration folder there is nowhere to save, and the caller is told so by
        // false.
        if (name.empty()) return false;
        TIniFile ini(name);  // keeps whatever else the file holds
        for (const TKey& k : KeyTable(Settings)) {
            switch (k.Kind) {
                case TKind::String: ini.WriteString(k.Section, k.Key, *static_cast<std::string*>(k.Var)); break;
                // The empty text also wipes a password that the file already held. The variable
                // itself is untouched, so the password still serves for the rest of this run.
                case TKind::Secret: ini.WriteString(k.Section, k.Key, std::string()); break;
                case TKind::Integer: ini.WriteInteger(k.Section, k.Key, *static_cast<int32_t*>(k.Var)); break;
                case TKind::Boolean: ini.WriteBool(k.Section, k.Key, *static_cast<bool*>(k.Var)); break;
            }
        }
        // The Write calls above do not report failure; the outcome of the save is the result of
        // this call.
        return ini.UpdateFile(name);
    } catch (...) {
        // The settings are not saved: the caller gets false and the next start uses the last saved ones.
        return false;
    }
}

// LanguageName is meaningful only when the result is true. IsFirstRun can be true while the result
// is false, when it is the first start but no usable language number was found.
bool GetFirstRunLanguage(std::string& LanguageName) {
    IsFirstRun = false;
    bool result = false;
    try {
        const std::string name = FirstRunFileName();
        if (!name.empty()) {
            TIniFile ini(name);
            // The default of 1 makes a missing file or key count as a first start.
            if (ini.ReadInteger("Settings", "FirstRun", 1) == 1) {
                IsFirstRun = true;
                // The flag is cleared and stored before the language is looked up, so trouble with
                // the language does not make the next start a first one again.
                ini.WriteInteger("Settings", "FirstRun", 0);
                ini.UpdateFile(name);
                // No installer writes the language here: without one, the locale's language counts.
                std::string lcid = ini.ReadString("Settings", "Language", std::string());
                if (lcid.empty()) {
                    // The locale is asked only when the file names no language; a value there that
                    // is not a number is not replaced by the locale's.
                    const int fromLocale = LocaleToLcid(EnvironmentLocale());
                    if (fromLocale > 0) lcid = std::to_string(fromLocale);
                }
                int64_t id;
                // The number is parsed as 64 bits and must fit an int, otherwise the cast below
                // could turn it into a different language number.
                if (!lcid.empty() && TryStrToInt(lcid, id) && id >= INT32_MIN && id <= INT32_MAX) {
                    LcidToLanguageName(static_cast<int>(id), LanguageName);
                    result = true;
                }
            }
        }
    } catch (...) {
        // No first-run language: the language of the settings stands.
    }
    ProcessMessages();
    return result;
}
