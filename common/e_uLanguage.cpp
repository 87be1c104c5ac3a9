/*
 * Holds the interface texts in global tables and fills them from the sections of a language file,
 * and also maps between language names, captions, identifiers and locale codes. LoadLanguage finds
 * the file and walks CommonSections, whose rows point at the tables, so loading overwrites the
 * texts in place. CurrentLanguage and IsRightToLeft are shared state that steers plural forms and
 * text direction, and LoadLanguage changes neither. A start language can be derived by passing
 * EnvironmentLocale to LocaleToLcid and its result to LcidToLanguageName. The caption lookups need
 * FillLanguageCaptions to have run first.
 */
#include "common/e_uLanguage.h"
#include "common/uCauses.h"
#include "common/uLanguageCodes.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

// An entry's index is its key in the file: key 7 of section e_General is stored in e_General[7].
// Code refers to texts by these numbers, so inserting an entry in the middle shifts the meaning of
// those after it.
TTextTable e_General(22);
TTextTable e_Drives(42);
TTextTable e_Files(17);
TTextTable e_Message(40);
TTextTable e_Opening(33);
TTextTable e_Controls(32);
TTextTable s_About(4);
TTextTable s_Community(8);
TTextTable s_ChangeFirstCluster(4);
TTextTable s_SaveAnalysisInfo(19);
TTextTable s_CreateImage(16);
TTextTable s_CreateVirtual(4);
TTextTable s_DiskSize(10);
TTextTable s_FindPartitions(11);
TTextTable s_Goto(10);
TTextTable s_PreviewMain(66);
TTextTable s_PreviewDetails(33);
TTextTable s_Properties(60);
TTextTable s_Rename(7);
TTextTable s_FileExists(2);
TTextTable MasterChooseDrive(3);
TTextTable MasterAnalyseType(22);
TTextTable MasterFileTypes(13);
TTextTable MasterFileOptions(22);
TTextTable MasterReAnalyse(10);
TTextTable MasterProgress(10);
TTextTable MasterRecoverType(12);
TTextTable MasterFinish(4);
TTextTable MasterSaveOptions(11);
TTextTable MasterSaveProgress(5);
TTextTable MasterSelectDevice(20);
TTextTable MasterBurnOptions(17);
TTextTable MasterTrackList(8);
TTextTable MasterFileSelection(16);
TTextTable MasterFinalAction(10);
TTextTable MasterImageOptions(17);
TTextTable MasterFTPRecoveryOptions(5);
TTextTable MasterFTPFiles(6);
TTextTable MasterFTPOptions(12);
TTextTable MasterFTPClient(60);
TTextTable MasterFTPFinalAction(8);
TTextTable s_SaveAccount(26);
TTextTable s_DiscLog(18);
// Entries 0 to 30 follow kCauseErrors, 31 to 33 are the wordings for a destination, and 34 and 35
// replace the words "sector" and "sectors" in ShownReadWhy.
TTextTable e_Causes(36);

// PluralText picks its plural rule by this name. Code that switches the language has to set it
// besides calling LoadLanguage, or counts keep following the old language's rule.
std::string CurrentLanguage;
bool IsRightToLeft = false;

std::string LtrRunText(const std::string& Text) {
    if (!IsRightToLeft || Text.empty()) return Text;
    // A mark on either side holds the run's ends in place in the window's text layout, which
    // does not honour U+2066 LEFT-TO-RIGHT ISOLATE ... U+2069 (a leading "/" moved to the end).
    static const std::string kMark = "\xE2\x80\x8E";  // U+200E LEFT-TO-RIGHT MARK
    // Text already marked on both sides is returned as it is, so a repeated call adds nothing. The
    // minimum of 6 bytes demands two separate marks; a lone 3-byte mark would otherwise match as
    // both start and end.
    if (Text.size() >= 6 && Text.compare(0, 3, kMark) == 0 && Text.compare(Text.size() - 3, 3, kMark) == 0) return Text;
    return kMark + Text + kMark;
}

namespace {
// The causes e_Causes names, in its order (entries 0 to 30).
constexpr int kCauseErrors[] = {EIO,    ENODEV,  EACCES,    ENOSPC,  EROFS,     ENOENT,    EPERM,    ENXIO,
                                EDQUOT, EFBIG,   ENOMEDIUM, EBUSY,   EINVAL,    ENOMEM,    EMFILE,   EISDIR,
                                ENOTDIR, ENAMETOOLONG, ELOOP, ENOTCONN, ETIMEDOUT, EAGAIN, EINTR, EOVERFLOW,
                                EEXIST, ESTALE,  EBADF,     EMEDIUMTYPE, EOPNOTSUPP, ENOTTY, ESPIPE};
}  // namespace

// The position of the errno in kCauseErrors is also the index of its text: ENOSPC is at position 3
// and so yields e_Causes entry 3. The array and the language files must therefore keep the same
// order. An errno not in the list gives an empty string.
std::string CauseText(int Error) {
    for (size_t i = 0; i < std::size(kCauseErrors); ++i)
        if (kCauseErrors[i] == Error) return Txt(e_Causes, i);
    return std::string();
}

// Words the few errors that mean something particular for a place being written to, with related
// ones sharing a text: a full disk and an exhausted quota both give entry 31. Other errors give an
// empty string, so a caller can tell that no special wording exists.
std::string DestinationCauseText(int Error) {
    switch (Error) {
        case ENOSPC:
        case EDQUOT: return Txt(e_Causes, 31);
        case EROFS: return Txt(e_Causes, 32);
        case EACCES:
        case EPERM: return Txt(e_Causes, 33);
        default: return std::string();
    }
}

// Translates a noted reason at both ends and leaves the middle alone: in "sector 2048:
// Input/output error" the first word becomes entry 34 and the ending entry 0, while "2048: "
// stays. When a translation is empty, the English part remains.
std::string ShownReadWhy(const std::string& Text) {
    std::string out = Text;
    static const std::pair<const char*, size_t> kWords[] = {{"sectors ", 35}, {"sector ", 34}};
    for (const auto& [word, index] : kWords) {
        const size_t n = std::strlen(word);
        // A digit has to follow the word, so that a sentence merely starting with "sector " is not
        // altered.
        if (out.compare(0, n, word) != 0 || out.size() <= n || !std::isdigit(static_cast<unsigned char>(out[n]))) continue;
        if (const std::string& own = Txt(e_Causes, index); !own.empty()) out = own + " " + out.substr(n);
        break;
    }
    // A cause the system worded in English (noted before the language was switched, or by a
    // part that speaks no other): in the interface language too.
    for (size_t i = 0; i < std::size(kCauseErrors); ++i) {
        // This glibc call gives the description untranslated whatever the locale is, which is what
        // makes it usable as a search key for English text.
        const char* english = strerrordesc_np(kCauseErrors[i]);
        const size_t n = english ? std::strlen(english) : 0;
        // The length test comes first because the subtractions after it are unsigned and would
        // wrap on a short text. Requiring ": " before the description keeps the tail of a longer
        // phrase from being taken for a cause.
        if (n == 0 || out.size() < n + 2 || out.compare(out.size() - n, n, english) != 0 ||
            out.compare(out.size() - n - 2, 2, ": ") != 0)
            continue;
        if (const std::string own = CauseText(kCauseErrors[i]); !own.empty()) out = out.substr(0, out.size() - n) + own;
        break;
    }
    return out;
}

// Each place is translated before joining, since ShownReadWhy looks only at the start and the end
// of the text it is given.
std::string ShownPlacesText(const TFailureReport& Report, size_t MaxPlaces, const std::string& Separator) {
    std::string out;
    for (const std::string& place : Report.Places(MaxPlaces)) out += (out.empty() ? "" : Separator) + ShownReadWhy(place);
    return out;
}

// The name is the section looked up in the file and the count is how many keys, from 0 on, are
// read from it. A new table needs a row here, or LoadLanguage does not fill it.
const std::vector<TCommonSection>& CommonSections() {
    static const std::vector<TCommonSection> sections = {
        {"e_General", &e_General, 22},
        {"e_Drives", &e_Drives, 42},
        {"e_Files", &e_Files, 17},
        {"e_Message", &e_Message, 40},
        {"e_Opening", &e_Opening, 33},
        {"e_Controls", &e_Controls, 32},
        {"s_About", &s_About, 4},
        {"s_Community", &s_Community, 8},
        {"s_ChangeFirstCluster", &s_ChangeFirstCluster, 4},
        {"s_SaveAnalysisInfo", &s_SaveAnalysisInfo, 19},
        {"s_CreateImage", &s_CreateImage, 16},
        {"s_CreateVirtual", &s_CreateVirtual, 4},
        {"s_DiskSize", &s_DiskSize, 10},
        {"s_FindPartitions", &s_FindPartitions, 11},
        {"s_Goto", &s_Goto, 10},
        {"s_PreviewMain", &s_PreviewMain, 66},
        {"s_PreviewDetails", &s_PreviewDetails, 33},
        {"s_Properties", &s_Properties, 60},
        {"s_Rename", &s_Rename, 7},
        {"s_FileExists", &s_FileExists, 2},
        {"MasterChooseDrive", &MasterChooseDrive, 3},
        {"MasterAnalyseType", &MasterAnalyseType, 22},
        {"MasterFileTypes", &MasterFileTypes, 13},
        {"MasterFileOptions", &MasterFileOptions, 22},
        {"MasterReAnalyse", &MasterReAnalyse, 10},
        {"MasterProgress", &MasterProgress, 10},
        {"MasterRecoverType", &MasterRecoverType, 12},
        {"MasterFinish", &MasterFinish, 4},
        {"MasterSaveOptions", &MasterSaveOptions, 11},
        {"MasterSaveProgress", &MasterSaveProgress, 5},
        {"MasterSelectDevice", &MasterSelectDevice, 20},
        {"MasterBurnOptions", &MasterBurnOptions, 17},
        {"MasterTrackList", &MasterTrackList, 8},
        {"MasterFileSelection", &MasterFileSelection, 16},
        {"MasterFinalAction", &MasterFinalAction, 10},
        {"MasterImageOptions", &MasterImageOptions, 18},
        {"MasterFTPRecoveryOptions", &MasterFTPRecoveryOptions, 5},
        {"MasterFTPFiles", &MasterFTPFiles, 6},
        {"MasterFTPOptions", &MasterFTPOptions, 12},
        {"MasterFTPClient", &MasterFTPClient, 60},
        {"MasterFTPFinalAction", &MasterFTPFinalAction, 8},
        {"s_SaveAccount", &s_SaveAccount, 26},
        {"s_DiscLog", &s_DiscLog, 29},
        {"e_Causes", &e_Causes, 36},
    };
    return sections;
}

// ---------------------------------------------------------------------------
// Reading language files

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/uFunctions.h"
#include "common/uIniFile.h"

namespace {

constexpr size_t kMaxValueBytes = 2047;

// The raw value of a key, cut to what the reader takes and decoded as UTF-8.
bool ReadCapped(const TIniFile& Ini, const std::string& Section, const std::string& Key, std::string& Value) {
    std::string raw;
    if (!Ini.ReadRaw(Section, Key, raw)) return false;
    if (raw.size() > kMaxValueBytes) {
        // raw[cut] is the first byte to be dropped. If a two-byte character occupies bytes 2046
        // and 2047, raw[2047] is a continuation byte, so cut moves back to 2046 and the whole
        // character goes.
        size_t cut = kMaxValueBytes;
        // Do not split a character: step back over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(raw[cut]) & 0xC0) == 0x80) --cut;
        raw.resize(cut);
    }
    Value = SanitizeUtf8(raw);
    return true;
}

std::string ReplaceLineBreakTags(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // The case of the tag does not matter, but only the exact four characters match: "<br/>"
        // stays in the text.
        if (s[i] == '<' && i + 4 <= s.size() && UpperCaseAscii(s.substr(i, 4)) == "<BR>") {
            out.push_back('\n');
            i += 4;
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

}  // namespace

int PluralFormIndex(const std::string& Language, int64_t Count) {
    // Negating in unsigned arithmetic gives the magnitude even of the lowest int64_t, whose signed
    // negation would overflow.
    const uint64_t n = Count < 0 ? uint64_t(0) - uint64_t(Count) : uint64_t(Count);
    const std::string l = UpperCaseAscii(Language);
    if (l == "RUSSIAN" || l == "UKRAINIAN") {
        // Judged by the last digits: 1 and 21 take form 0, 2 and 24 form 1, while 5, 11 and 12
        // take form 2, because 11 to 14 are exceptions to the last-digit rule.
        if (n % 10 == 1 && n % 100 != 11) return 0;
        if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) return 1;
        return 2;
    }
    if (l == "ARABIC") {
        if (n == 0) return 0;
        if (n == 1) return 1;
        if (n == 2) return 2;
        if (n % 100 >= 3 && n % 100 <= 10) return 3;
        // By now remainders 3 to 10 are gone, so 11 to 99 land here (111 gives form 4) and what is
        // left is 100, 101, 102 and the like with form 5.
        if (n % 100 >= 11) return 4;
        return 5;
    }
    return n == 1 ? 0 : 1;
}

// Replaces each "{{a|b}}" group by the form for Count: in English "{{file|files}}" gives "file"
// for 1 and "files" for 0 or 3. The forms must stand in the order of PluralFormIndex.
std::string PluralText(const std::string& Text, int64_t Count) {
    std::string out;
    out.reserve(Text.size());
    const int form = PluralFormIndex(CurrentLanguage, Count);
    size_t i = 0;
    while (i < Text.size()) {
        const size_t open = Text.find("{{", i);
        const size_t close = open == std::string::npos ? std::string::npos : Text.find("}}", open + 2);
        // An opening "{{" without its "}}" ends the search, and the rest of the text is copied
        // unchanged after the loop.
        if (close == std::string::npos) break;
        out.append(Text, i, open - i);
        // The forms of the group, separated by "|".
        std::vector<std::string> forms(1);
        for (size_t k = open + 2; k < close; ++k) {
            if (Text[k] == '|') forms.emplace_back();
            else forms.back().push_back(Text[k]);
        }
        // With fewer forms than the language has, the last one serves: form 2 of a two-form group
        // takes index 1. The list starts with one empty form, so even "{{}}" has something to
        // index.
        out += forms[std::min(size_t(form), forms.size() - 1)];
        i = close + 2;
    }
    out.append(Text, i, std::string::npos);
    return out;
}

std::string ReadLanguageValue(const TIniFile& Ini, const std::string& Section, const std::string& Key) {
    try {
        std::string v;
        if (!ReadCapped(Ini, Section, Key, v)) return std::string();
        v = Trim(v);
        const size_t open = v.find('[');
        // A value may refer to another entry: "@e_General[5]" splits into section "e_General" and
        // key 5. The reference is followed once only, so entries pointing at each other cannot
        // loop. A missing target gives an empty text, and a number that does not parse leaves the
        // value as written.
        if (v.size() >= 5 && v.front() == '@' && v.back() == ']' && open != std::string::npos && open + 2 < v.size()) {
            const std::string section = v.substr(1, open - 1);
            const std::string number = v.substr(open + 1, v.size() - open - 2);
            int64_t n;
            if (TryStrToInt(number, n)) {
                std::string target;
                v = ReadCapped(Ini, section, std::to_string(n), target) ? target : std::string();
            }
        }
        return ReplaceLineBreakTags(v);
    } catch (...) {
        // The text stays empty and the English one stands in.
        return std::string();
    }
}

void ReadLanguageSection(const TIniFile& Ini, TTextTable& Table, size_t Count, const std::string& Section) {
    // Growing first keeps the indexed writes below inside the table; a longer table keeps its
    // extra entries.
    if (Table.size() < Count) Table.resize(Count);
    for (size_t i = 0; i < Count; ++i) {
        try {
            // A key absent from the file comes back empty and replaces the old text, so the
            // previous language does not linger in that entry.
            Table[i] = ReadLanguageValue(Ini, Section, std::to_string(i));
        } catch (...) {
            // one bad entry does not keep the rest of the section in the old language
        }
    }
}

std::string FindLanguageFile(const std::string& Folder, const std::string& Name) {
    try {
        // The name becomes part of a path, so separators, dot names and embedded null characters
        // are refused to keep the lookup inside Folder.
        if (Name.empty() || Name.find('/') != std::string::npos || Name.find('\0') != std::string::npos ||
            Name == "." || Name == "..")
            return std::string();
        namespace fs = std::filesystem;
        const std::string exact = IncludeBackslash(Folder) + Name + ".lng";
        std::error_code ec;
        if (fs::is_regular_file(exact, ec)) return exact;
        const std::string want = UpperCaseUtf8(Name + ".lng");
        // The exact name was tried first because it needs no scan; this pass ignores case, so
        // "deutsch" finds "Deutsch.lng". A directory error ends the loop and leads to the empty
        // result.
        for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            if (UpperCaseUtf8(n) == want && it->is_regular_file(ec)) return it->path().string();
        }
    } catch (...) {
        // No language file is found: the interface stays in the language it has.
    }
    return std::string();
}

// True means that the file was found, not that every text was read. False leaves all tables
// untouched.
bool LoadLanguage(const std::string& languageName) {
    const std::string file = FindLanguageFile(GetAppFolder() + "Language/common", languageName);
    if (file.empty()) return false;
    try {
        const TIniFile ini(file);
        for (const auto& s : CommonSections()) ReadLanguageSection(ini, *s.Table, s.Count, s.Name);
    } catch (...) {
        // The texts read so far stand, the rest keep the old language; the switch reports the failure.
    }
    return true;
}

// ---------------------------------------------------------------------------
// Interface languages

TLanguageCaptions LanguageCaptions;

void AddLanguageCaption(const std::string& Language, int32_t ImageIndex, const std::string& Caption) {
    LanguageCaptions.push_back(TLanguageCaption{Language, Caption, ImageIndex});
}

void FillLanguageCaptions() {
    // Clearing first lets the list be filled again without duplicate rows.
    LanguageCaptions.clear();
    AddLanguageCaption("Arabic", 0, "العربية");
    AddLanguageCaption("Chinese", 1, "中文");
    AddLanguageCaption("Deutsch", 2, "Deutsch");
    AddLanguageCaption("Dutch", 3, "Nederlands");
    AddLanguageCaption("English", 4, "English");
    AddLanguageCaption("French", 5, "Français");
    AddLanguageCaption("Italian", 6, "Italiano");
    AddLanguageCaption("Japanese", 7, "日本語");
    AddLanguageCaption("Russian", 8, "Русский");
    AddLanguageCaption("Spanish", 9, "Español");
    AddLanguageCaption("Ukrainian", 10, "Українська");
}

// For a language not in the list, the caption is the name itself and ImageIndex is left as it was,
// so the caller must give it a value beforehand.
void GetLanguageCaption(const std::string& Language, std::string& Caption, int32_t& ImageIndex) {
    Caption = Language;
    try {
        const std::string u = UpperCaseUtf8(Language);
        for (const auto& row : LanguageCaptions)
            if (UpperCaseUtf8(row.sLanguage) == u) {
                Caption = row.sCaption;
                ImageIndex = row.ImageIndex;
                return;
            }
    } catch (...) {
        // The language shows without caption or flag: only its look changes.
    }
}

void GetLanguageByCaption(const std::string& Caption, std::string& Language) {
    Language = Caption;
    try {
        // Captions contain non-ASCII letters, so the comparison needs UTF-8 case folding:
        // "русский" has to match "Русский". An unknown caption is handed back as the language
        // name.
        const std::string u = UpperCaseUtf8(Caption);
        for (const auto& row : LanguageCaptions)
            if (UpperCaseUtf8(row.sCaption) == u) {
                Language = row.sLanguage;
                return;
            }
    } catch (...) {
        // No language is named: the interface stays in the language it has.
    }
}

bool IsRightToLeftLanguage(const std::string& Language) {
    try {
        // Arabic is the only right-to-left language FillLanguageCaptions offers; another one added
        // there needs adding here too.
        return UpperCaseAscii(Language) == "ARABIC";
    } catch (...) {
        // Taken as left to right: only the layout changes.
        return false;
    }
}

namespace {

struct TLcidName {
    int Lcid;
    const char* Name;
};

const TLcidName kLcidNames[] = {
    {1025, "Arabic"},       {1026, "Bulgarian"},    {1027, "Catalan"},     {1028, "TradChinese"},
    {1029, "Czech"},        {1030, "Danish"},       {1031, "Deutsch"},     {1032, "Greek"},
    {1033, "English"},      {1034, "Spanish"},      {1035, "Finnish"},     {1036, "French"},
    {1037, "Hebrew"},       {1038, "Hungarian"},    {1039, "Icelandic"},   {1040, "Italian"},
    {1041, "Japanese"},     {1042, "Korean"},       {1043, "Dutch"},       {1044, "Norwegian"},
    {1045, "Polish"},       {1046, "PortugueseBR"}, {1048, "Romanian"},    {1049, "Russian"},
    {1050, "Croatian"},     {1051, "Slovak"},       {1052, "Albanian"},    {1053, "Swedish"},
    {1054, "Thai"},         {1055, "Turkish"},      {1057, "Indonesian"},  {1058, "Ukrainian"},
    {1059, "Belarusian"},   {1060, "Slovenian"},    {1061, "Estonian"},    {1062, "Latvian"},
    {1063, "Lithuanian"},   {1065, "Farsi"},        {1071, "Macedonian"},  {1086, "Malaysian"},
    {1104, "Mongolian"},    {2052, "Chinese"},      {2070, "Portuguese"},  {2074, "SerbianLatin"},
    {3098, "Serbian"},      {4103, "Luxembourgish"}, {33280, "Breton"},
};

// ISO 639 language codes to the identifiers above (the region refines a few).
struct TLocaleLcid {
    const char* Code;
    int Lcid;
};
// Row order matters where codes share an identifier: LanguageNameToLocaleCode takes the first, so
// Hebrew gives "he", not "iw", and Norwegian gives "nb". Chinese, Portuguese and Serbian are
// absent because both directions handle them in code.
const TLocaleLcid kLocaleLcids[] = {
    {"ar", 1025}, {"bg", 1026}, {"ca", 1027}, {"cs", 1029}, {"da", 1030}, {"de", 1031}, {"el", 1032},
    {"en", 1033}, {"es", 1034}, {"fi", 1035}, {"fr", 1036}, {"he", 1037}, {"iw", 1037}, {"hu", 1038},
    {"is", 1039}, {"it", 1040}, {"ja", 1041}, {"ko", 1042}, {"nl", 1043}, {"nb", 1044}, {"nn", 1044},
    {"no", 1044}, {"pl", 1045}, {"ro", 1048}, {"ru", 1049}, {"hr", 1050}, {"sk", 1051}, {"sq", 1052},
    {"sv", 1053}, {"th", 1054}, {"tr", 1055}, {"id", 1057}, {"uk", 1058}, {"be", 1059}, {"sl", 1060},
    {"et", 1061}, {"lv", 1062}, {"lt", 1063}, {"fa", 1065}, {"mk", 1071}, {"ms", 1086}, {"mn", 1104},
    {"lb", 4103}, {"br", 33280},
};

}  // namespace

void LcidToLanguageName(int Lcid, std::string& LanguageName) {
    // The default also covers the 0 that LocaleToLcid returns for a locale it does not know, such
    // as "C".
    LanguageName = "English";
    for (const auto& row : kLcidNames)
        if (row.Lcid == Lcid) {
            LanguageName = row.Name;
            return;
        }
}

std::string LanguageNameToLocaleCode(const std::string& LanguageName) {
    for (const auto& name : kLcidNames) {
        if (UpperCaseAscii(LanguageName) != UpperCaseAscii(name.Name)) continue;
        // These languages need a region, or share one code, which the table cannot express. Both
        // Serbian scripts give "sr", so converting that code back yields 3098 and the Latin
        // variant is lost.
        switch (name.Lcid) {
        case 1028: return "zh_TW";
        case 2052: return "zh_CN";
        case 1046: return "pt_BR";
        case 2070: return "pt_PT";
        case 2074:
        case 3098: return "sr";
        default: break;
        }
        for (const auto& code : kLocaleLcids)
            if (code.Lcid == name.Lcid) return code.Code;
    }
    return std::string();
}

int LocaleToLcid(const std::string& Locale) {
    try {
        // language[_territory][.codeset][@modifier]
        std::string s = Locale;
        std::string modifier;
        // The modifier is taken off before the codeset, since erasing from the dot onwards would
        // remove it too. "sr_RS.UTF-8@latin" leaves modifier "latin", language "sr" and territory
        // "RS", which gives 2074.
        if (const size_t at = s.find('@'); at != std::string::npos) modifier = s.substr(at + 1), s.erase(at);
        if (const size_t dot = s.find('.'); dot != std::string::npos) s.erase(dot);
        std::string language = s, territory;
        if (const size_t u = s.find_first_of("_-"); u != std::string::npos)
            language = s.substr(0, u), territory = UpperCaseAscii(s.substr(u + 1));
        for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Here the territory selects the script: "zh_TW" gives 1028, while "zh_CN" and a bare "zh"
        // give 2052.
        if (language == "zh") return (territory == "TW" || territory == "HK" || territory == "MO") ? 1028 : 2052;
        if (language == "pt") return territory == "BR" ? 1046 : 2070;
        if (language == "sr") return (modifier == "latin" || modifier == "Latn") ? 2074 : 3098;
        for (const auto& row : kLocaleLcids)
            if (language == row.Code) return row.Lcid;
    } catch (...) {
        // No locale code: the default language is used.
    }
    return 0;
}

std::string EnvironmentLocale() {
    // The order is the POSIX precedence, and a variable set to an empty string counts as unset:
    // with LC_ALL empty and LANG "de_DE.UTF-8", the latter is returned.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return std::string();
}
