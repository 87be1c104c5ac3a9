// A Windows-INI-compatible file: "[Section]" headers and "Key=Value" lines, section and key
// names compared without regard to ASCII case, the first occurrence of a key winning.
// The reader is tolerant of damaged files: it takes what it can recognise and ignores the
// rest (binary bytes, overlong lines, lines without "="); a section that appears twice
// is read as one. The writer rewrites the whole file through a temporary file, so a
// failed write never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TIniFile {
public:
    // Lines longer than this are not read (they are dropped when the file is written).
    static constexpr size_t MaxLineLength = 65536;

    TIniFile() = default;
    // Reads a file; a missing or unreadable file gives an empty store.
    explicit TIniFile(const std::string& FileName);

    const std::string& FileName() const { return FFileName; }
    // True when the file existed and could be read.
    bool Loaded() const { return FLoaded; }

    // Reads the file again (the store is emptied first).
    bool Load(const std::string& FileName);
    // Parses INI text (used by Load and by tests).
    void Parse(const std::string& Text);

    bool SectionExists(const std::string& Section) const;
    bool ValueExists(const std::string& Section, const std::string& Key) const;

    // The value exactly as written after "=", without the line end; false when missing.
    bool ReadRaw(const std::string& Section, const std::string& Key, std::string& Value) const;
    // The value as the profile routines give it: blanks around it removed and one pair of
    // surrounding double or single quotes taken off.
    std::string ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const;
    // Decimal text, or hexadecimal after "0x"/"0X"; a text that is no 32-bit number gives Default.
    int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;
    // An integer where any non-zero value is true; no number gives Default.
    bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

    // Changes the store (sections and keys are created as needed, in order of first write).
    void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
    void WriteInteger(const std::string& Section, const std::string& Key, int32_t Value);
    void WriteBool(const std::string& Section, const std::string& Key, bool Value);
    void DeleteKey(const std::string& Section, const std::string& Key);

    // Keys of a section in file order; names of the sections in file order.
    std::vector<std::string> ReadSection(const std::string& Section) const;
    std::vector<std::string> ReadSections() const;

    // The whole store as INI text (CR LF line ends, as the platform's profile routines write).
    std::string Text() const;
    // Writes the store to FileName (or the file it was read from). False on failure; the
    // old file then stays as it was.
    bool UpdateFile(const std::string& FileName = std::string()) const;

private:
    struct TEntry {
        std::string Key;    // empty for a comment line kept as written
        std::string Value;  // raw value, or the comment line
    };
    struct TSection {
        std::string Name;
        std::vector<TEntry> Entries;
    };
    TSection* FindSection(const std::string& Name);
    const TSection* FindSection(const std::string& Name) const;
    static const TEntry* FindEntry(const TSection& S, const std::string& Key);

    std::string FFileName;
    bool FLoaded = false;
    std::vector<TSection> FSections;
};

// Parses a whole 32-bit integer as the profile routines do: blanks around it allowed,
// an optional sign, decimal digits or "0x" and hexadecimal digits. False for anything else.
bool ParseIniInteger(const std::string& Text, int32_t& Value);
