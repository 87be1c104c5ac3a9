// The settings store: one variable per key of Settings.ini, read once at start-up by
// LoadSettings and written by SaveSettings at exit (a signal's end included) and when
// Program Settings is confirmed with OK. Between the two, the views that
// own a setting read and change its variable directly; no code touches the file.
//
// Settings.ini lives in the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config,
// in the program's own sub-folder); a Settings.ini shipped in the program folder is read
// only as the defaults and never written. The first-start values FirstRun and Language
// live in a small INI file in the configuration folder. FTP and proxy passwords are never written
// to Settings.ini: their keys are always written empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct TSettings {
    struct {
        std::string Language = "English";
        int32_t Left = 100, Top = 100, Width = 800, Height = 600;
        // Set when a settings file gave the window's size; without one (the first start) the
        // window takes its first size from the screen (TfMain::FirstPlacement). Not a key.
        bool Placed = false;
        bool Maximize = true;
        int32_t TreeWidth = 280;
        int32_t RightPanelsWidth = 200;
        bool ImageBar = true, CommunityBar = true, WhereBar = true;
        bool EncryptedInColor = true;
        bool PreviewInStatusBar = true;
    } Main;
    struct {
        int32_t ViewStyle = 2, SortIndex = 0, SortRevers = 1;
        std::array<int32_t, 6> ColumnWidths{200, 160, 90, 90, 110, 110};  // Column0Width ..
    } FileList;
    struct {
        int32_t ViewStyle = 4, SortIndex = 0, SortRevers = 1;
        std::array<int32_t, 5> ColumnWidths{200, 160, 90, 90, 110};
    } FileListDisks;
    struct {
        bool IsOn = true;
        int32_t Height = 200;
        bool Legend = true;
    } DiskManager;
    struct {
        bool IsOn = true;
    } Preview;
    struct {
        bool IsOn = true;
        int32_t Height = 200;
        bool Menu = true;
        int32_t ViewStyle = 3, SortIndex = 0, SortRevers = 1;
        std::array<int32_t, 3> ColumnWidths{200, 160, 90};
    } RecoveryList;
    struct {
        int32_t Left = 100, Top = 100, Width = 960, Height = 600;
        bool Maximize = false, InfoIsOn = true, GotoIsOn = false;
    } HexViewer;
    struct {
        bool ShowOnStartup = false, AutoClose = false;
    } Master;
    struct {
        int32_t Type = 0;
        bool Remember = false;
        std::string Path;
        bool Folders = true, ADS = true;
        bool CanReplaceSymbols = false;
        std::string UnknownSymbols = "_";
    } Master_Recovery;
    struct {
        std::string File;
    } Master_ISO;
    struct {
        std::string ServerName, UserName;
        std::string Password;  // for this run only: never written to Settings.ini
        bool RememberPassword = false;
        std::string RemoteDir;
        bool PassiveMode = true;
    } Master_FTP;
    struct {
        bool Use = false;
        std::string ServerName, UserName;
        std::string Password;  // for this run only: never written to Settings.ini
        bool RememberPassword = false;
    } Master_FTP_Proxy;
    struct {
        bool Advanced = false;
        std::string Text;
        bool CaseSensitive = false, WholeWords = false;
        bool HiddenFiles = true, SystemFiles = true;
        bool BySize = false;
        int32_t SizeType = 0, SizeAtLeast = 0, SizeSpecify = 0;
        bool ByDate = false;
        int32_t DateCreated = 0, DateType = 0;
    } Find;
    struct {
        std::string Create;  // the folder of the last disk image created; default: home folder
    } MountImage;
};

extern TSettings Settings;
// Set by GetFirstRunLanguage: this is the program's first start for this user.
extern bool IsFirstRun;

// The Settings.ini path that SaveSettings writes: in the user's configuration folder
// (empty when the user has none).
std::string SettingsFileName();
// The small INI file of the first-start values (section Settings, keys FirstRun, Language).
std::string FirstRunFileName();

// Every key with its default, then the values of a Settings.ini in the program folder, then
// those of the user's file, then the corrections.
void LoadSettings();
// Every key, in table order, whether changed or not. False when the file could not be written.
bool SaveSettings();
// The first-start language: true with a language name on the first start when the
// first-start file or the environment's locale names one.
bool GetFirstRunLanguage(std::string& LanguageName);

// Number of keys of Settings.ini (for tests and checks).
int SettingsKeyCount();
