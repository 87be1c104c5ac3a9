/*
 * Keeps an INI file in memory as ordered sections of entries, reads typed values from it and
 * writes it back. Load hands the file's text to Parse; the Read methods look entries up by name,
 * ignoring ASCII letter case, and fall back to the caller's default. Writes and deletions change
 * memory alone until UpdateFile stores what Text builds. Comment lines are entries with an empty
 * key, so every key lookup has to pass over them. Blank lines, lines before the first section and
 * lines that cannot be understood are dropped on reading and therefore missing after a save.
 */
#include "common/uIniFile.h"

#include "platform/pDevices.h"
#include "platform/pTrim.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Folds only a to z, so names with other letters, such as accented ones in UTF-8, must match byte
// for byte.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// One line as it may be written: no line breaks inside.
std::string OneLine(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return r;
}

}  // namespace

// Accepts a decimal or 0x number with an optional sign and nothing after it: "-0x10" gives -16,
// "12px" fails. Value is left untouched on failure.
bool ParseIniInteger(const std::string& Text, int32_t& Value) {
    const std::string t = davensil::TrimLineBlanks(Text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i >= t.size()) return false;
    // At least one digit must follow the prefix; a bare "0x" goes on to the decimal loop and fails
    // at the x.
    if (t.size() - i > 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        i += 2;
        uint64_t v = 0;
        for (; i < t.size(); ++i) {
            const char c = t[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            v = v * 16 + unsigned(d);
            // Checked after each digit, so v cannot overflow however long the text is.
            if (v > 0xFFFFFFFFull) return false;
        }
        // Eight hexadecimal digits give the 32-bit pattern, as the platform reads them.
        int32_t r = static_cast<int32_t>(static_cast<uint32_t>(v));
        // "0xFFFFFFFF" gives -1. Negating as unsigned avoids signed overflow for 0x80000000, which
        // stays INT32_MIN.
        Value = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(r)) : r;
        return true;
    }
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
        // The limit is one above INT32_MAX because the sign is applied later: "-2147483648" must
        // pass here, and the range test below turns away the same digits without a minus.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    Value = static_cast<int32_t>(v);
    return true;
}

TIniFile::TIniFile(const std::string& FileName) { Load(FileName); }

bool TIniFile::Load(const std::string& FileName) {
    // The name is kept even when the file cannot be opened, so a later UpdateFile without a name
    // can create it.
    FFileName = FileName;
    FLoaded = false;
    FSections.clear();
    FILE* f = std::fopen(FileName.c_str(), "rb");
    if (!f) return false;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text.append(buf, n);
        // A settings or language file is small; refuse to take in more than 64 MiB.
        if (text.size() > (64u << 20)) break;
    }
    // The error state has to be asked for before fclose, after which f may no longer be used.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    Parse(text);
    FLoaded = ok;
    return ok;
}

void TIniFile::Parse(const std::string& Text) {
    FSections.clear();
    size_t pos = 0;
    // A UTF-8 byte-order mark is not part of the first line.
    if (Text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    // Points into FSections, which may move its elements when it grows; that is harmless here
    // because current is set again right after each push_back.
    TSection* current = nullptr;
    while (pos < Text.size()) {
        // Lines end with LF, CR LF or a lone CR.
        size_t end = Text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = Text.size();
        const size_t len = end - pos;
        // A longer line is skipped whole, not cut.
        if (len <= MaxLineLength) {
            const std::string line = Text.substr(pos, len);
            if (line.find('\0') == std::string::npos) {
                const std::string t = davensil::TrimLineBlanks(line);
                if (!t.empty() && t[0] == '[') {
                    // Text behind the bracket is ignored. Without a closing bracket the line is
                    // skipped and the current section goes on.
                    const size_t close = t.find(']');
                    if (close != std::string::npos) {
                        const std::string name = davensil::TrimLineBlanks(t.substr(1, close - 1));
                        current = FindSection(name);  // a repeated section is read as one
                        if (!current) {
                            FSections.push_back(TSection{name, {}});
                            current = &FSections.back();
                        }
                    }
                } else if (current && !t.empty() && (t[0] == ';' || t[0] == '#')) {
                    current->Entries.push_back(TEntry{std::string(), t});
                } else if (current) {
                    // The first '=' divides the line, so a value may contain more of them. The
                    // value keeps its blanks and quotes here; ReadString removes them.
                    const size_t eq = line.find('=');
                    if (eq != std::string::npos) {
                        const std::string key = davensil::TrimLineBlanks(line.substr(0, eq));
                        // The first of several equal keys wins. An empty key is refused because it
                        // would mark the entry as a comment.
                        if (!key.empty() && !FindEntry(*current, key))
                            current->Entries.push_back(TEntry{key, line.substr(eq + 1)});
                    }
                }
            }
        }
        // For CR LF this stops on the LF, which then reads as an empty line and adds nothing.
        pos = end + 1;
    }
}

// The pointer is valid until a section is added or the file is loaded again.
TIniFile::TSection* TIniFile::FindSection(const std::string& Name) {
    for (auto& s : FSections)
        if (SameName(s.Name, Name)) return &s;
    return nullptr;
}

const TIniFile::TSection* TIniFile::FindSection(const std::string& Name) const {
    for (const auto& s : FSections)
        if (SameName(s.Name, Name)) return &s;
    return nullptr;
}

const TIniFile::TEntry* TIniFile::FindEntry(const TSection& S, const std::string& Key) {
    for (const auto& e : S.Entries)
        if (!e.Key.empty() && SameName(e.Key, Key)) return &e;
    return nullptr;
}

bool TIniFile::SectionExists(const std::string& Section) const { return FindSection(Section) != nullptr; }

bool TIniFile::ValueExists(const std::string& Section, const std::string& Key) const {
    const TSection* s = FindSection(Section);
    return s && FindEntry(*s, Key);
}

// Value is changed only when the key is found, and still has the blanks and quotes of the file.
bool TIniFile::ReadRaw(const std::string& Section, const std::string& Key, std::string& Value) const {
    const TSection* s = FindSection(Section);
    if (!s) return false;
    const TEntry* e = FindEntry(*s, Key);
    if (!e) return false;
    Value = e->Value;
    return true;
}

// A key that is present but empty gives empty text, not Default. One matching pair of quotes is
// removed after trimming, so the blanks inside it survive: a raw value of ' "a "' gives 'a ' with
// its blank.
std::string TIniFile::ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const {
    std::string raw;
    if (!ReadRaw(Section, Key, raw)) return Default;
    std::string v = davensil::TrimLineBlanks(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Works on the raw text, so a number in quotes does not parse and gives Default.
int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const {
    std::string raw;
    if (!ReadRaw(Section, Key, raw)) return Default;
    int32_t v;
    return ParseIniInteger(raw, v) ? v : Default;
}

// Any integer other than 0 is true. Words such as "true" are not integers and give Default.
bool TIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Key, const std::string& Value) {
    TSection* s = FindSection(Section);
    if (!s) {
        FSections.push_back(TSection{Section, {}});
        s = &FSections.back();
    }
    // Line breaks must become blanks before the test for quoting: a value ending in a line break
    // then ends in a blank and gets its quotes.
    std::string v = OneLine(Value);
    // Blanks at either end, or quotes around the value, would be lost on reading: quote it.
    if (!v.empty() && (IsBlank(v.front()) || IsBlank(v.back()) ||
                       (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())))
        v = "\"" + v + "\"";
    // Replacing in place keeps the entry's position and the spelling its key already has.
    for (auto& e : s->Entries)
        if (!e.Key.empty() && SameName(e.Key, Key)) {
            e.Value = v;
            return;
        }
    s->Entries.push_back(TEntry{Key, v});
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
    WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
    WriteString(Section, Key, Value ? "1" : "0");
}

// One match is enough, since Parse and WriteString do not store a key twice in a section. It
// returns straight after erase, which makes the iterator invalid. The section stays even when its
// last entry goes.
void TIniFile::DeleteKey(const std::string& Section, const std::string& Key) {
    TSection* s = FindSection(Section);
    if (!s) return;
    for (auto it = s->Entries.begin(); it != s->Entries.end(); ++it)
        if (!it->Key.empty() && SameName(it->Key, Key)) {
            s->Entries.erase(it);
            return;
        }
}

// Keys come in stored order without the comments; an unknown section gives an empty list.
std::vector<std::string> TIniFile::ReadSection(const std::string& Section) const {
    std::vector<std::string> keys;
    if (const TSection* s = FindSection(Section))
        for (const auto& e : s->Entries)
            if (!e.Key.empty()) keys.push_back(e.Key);
    return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const auto& s : FSections) names.push_back(s.Name);
    return names;
}

// Values go out as stored, so entries that were only read keep their own blanks and quotes. An
// empty line separates sections.
std::string TIniFile::Text() const {
    std::string out;
    for (size_t i = 0; i < FSections.size(); ++i) {
        if (i) out += "\r\n";
        out += "[" + OneLine(FSections[i].Name) + "]\r\n";
        for (const auto& e : FSections[i].Entries) {
            if (e.Key.empty()) out += e.Value + "\r\n";
            else out += e.Key + "=" + e.Value + "\r\n";
        }
    }
    return out;
}

// Writes a temporary file and renames it over the target, so the old content stays in place until
// the new one is complete. An empty FileName means the name last given to Load.
bool TIniFile::UpdateFile(const std::string& FileName) const {
    const std::string target = FileName.empty() ? FFileName : FileName;
    if (target.empty()) return false;
    std::string tmp;
    const int fd = davensil::platform::CreateTempBeside(target, tmp);
    if (fd < 0) return false;
    const std::string text = Text();
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        // write may take only part of the text, so done moves on by what was accepted; a call
        // interrupted by a signal is repeated.
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += size_t(w);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file. A failed close also counts, as it can report a late write error.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
    // After any failure the target is as it was and just the temporary file has to go.
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}
