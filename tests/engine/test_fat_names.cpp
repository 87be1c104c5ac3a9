// FAT short entries on damaged and hand-made images: a "." or ".." entry where no folder
// has one ends nothing (the entries after it and their subtrees are found), and the
// lower-case flags of a short name give the names other systems show.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "fat_fixture.h"

using namespace fattest;
using testsupport::TempDir;

namespace {

// The byte offset of the 32-byte entry whose short name is name11; -1 when none or several.
int64_t EntryOffset(const std::vector<uint8_t>& image, const char* name11) {
    int64_t found = -1;
    for (size_t at = 0; at + 32 <= image.size(); at += 32) {
        if (std::memcmp(image.data() + at, name11, 11) != 0) continue;
        if (found >= 0) return -1;
        found = int64_t(at);
    }
    return found;
}

struct Kind {
    const char* Name;
    TDriveSystem System;
    const char* Make;  // the mkfs.fat options and size
};

const Kind kKinds[] = {
    {"fat16", dsFAT16, "truncate -s 16M '%s' && mkfs.fat -F 16 -n DOTS16 '%s'"},
    {"fat32", dsFAT32, "truncate -s 40M '%s' && mkfs.fat -F 32 -s 1 -n DOTS32 '%s'"},
};

std::string Command(const char* pattern, const std::string& path) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += path;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// A volume whose root holds V1.TXT, R1.TXT, the folder RTREE (with RLEAF.TXT) and the
// folder SUB, which holds V2.TXT, S1.TXT and the folder STREE (with SLEAF.TXT), made in
// that order with upper-case 8.3 names: one short entry each, in that order.
bool MakeVolume(const TempDir& dir, const Kind& kind, std::vector<uint8_t>& image) {
    const std::string img = dir.file(std::string(kind.Name) + "-base.img");
    for (const char* f : {"V1.TXT", "R1.TXT", "RLEAF.TXT", "V2.TXT", "S1.TXT", "SLEAF.TXT"})
        testsupport::WriteFile(dir.file(f), std::string("contents of ") + f + "\n");
    const std::string i = " -i '" + img + "' ";
    auto file = [&](const char* f) { return " '" + dir.file(f) + "'"; };
    const std::string cmd = Command(kind.Make, img) + " >/dev/null && mcopy" + i + file("V1.TXT") + file("R1.TXT") +
                            " :: && mmd" + i + "::/RTREE ::/SUB && mcopy" + i + file("RLEAF.TXT") + " ::/RTREE && mcopy" +
                            i + file("V2.TXT") + file("S1.TXT") + " ::/SUB && mmd" + i + "::/SUB/STREE && mcopy" + i +
                            file("SLEAF.TXT") + " ::/SUB/STREE";
    if (testsupport::Run(cmd) != 0) return false;
    image = testsupport::ReadFile(img);
    return !image.empty();
}

// Writes bytes over the file at offset, in place.
bool Patch(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

std::set<std::string> FoundPaths() {
    std::set<std::string> out;
    for (const auto& [path, index] : Listing()) out.insert(path);
    return out;
}

}  // namespace

TEST(FatDotEntries, TheEntriesAfterThemAndTheirSubtreesAreFound) {
    if (!HaveFatTools() || !testsupport::HaveTool("mmd")) GTEST_SKIP() << "mkfs.fat / mtools not installed";
    UseUtc();
    TempDir dir;
    // The short name written over V1.TXT (in the root) or V2.TXT (in SUB), its attributes,
    // and the name it is then listed by ("" for none: it names no file).
    struct Name {
        const char* Name11;
        uint8_t Attributes;
        const char* Listed;
    };
    const Name names[] = {
        {".          ", 0x10, ""},     {"..         ", 0x10, ""},   {".          ", 0x20, ""},
        {"..         ", 0x20, ""},     {"           ", 0x20, ""},   {"...        ", 0x20, "..."},
        {".A         ", 0x20, ".A"},   {"..B        ", 0x20, "..B"}, {".       TXT", 0x20, "..txt"},
    };
    const std::set<std::string> always = {"/R1.txt", "/RTREE", "/RTREE/RLEAF.txt", "/SUB", "/SUB/S1.txt",
                                          "/SUB/STREE", "/SUB/STREE/SLEAF.txt"};
    for (const Kind& kind : kKinds) {
        std::vector<uint8_t> base;
        ASSERT_TRUE(MakeVolume(dir, kind, base)) << kind.Name;
        const std::string path = dir.file(std::string(kind.Name) + "-base.img");
        for (const char* victim : {"V1      TXT", "V2      TXT"}) {
            const bool inRoot = victim[1] == '1';
            const int64_t at = EntryOffset(base, victim);
            ASSERT_GE(at, 0) << kind.Name << " " << victim;
            for (const Name& n : names) {
                SCOPED_TRACE(std::string(kind.Name) + (inRoot ? " root" : " subfolder") + " \"" + n.Name11 + "\"");
                std::vector<uint8_t> entry(n.Name11, n.Name11 + 11);
                entry.push_back(n.Attributes);
                ASSERT_TRUE(Patch(path, at, entry));
                Analyse(MountImage(path, kind.System));
                std::set<std::string> want = always;
                want.insert(inRoot ? "/SUB/V2.txt" : "/V1.txt");
                if (*n.Listed) want.insert(std::string(inRoot ? "/" : "/SUB/") + n.Listed);
                EXPECT_EQ(FoundPaths(), want);
            }
            ASSERT_TRUE(Patch(path, at, std::vector<uint8_t>(base.begin() + at, base.begin() + at + 12)));
        }
    }
    Drives.Clear();
    Files.List.clear();
}

// The lower-case flags (byte 12: 0x08 the base name, 0x10 the extension) against what
// Sleuth Kit lists for the same entries; an entry without flags keeps the program's own
// rule (the base as stored, the extension in lower case).
TEST(FatCaseFlags, NamesAsSleuthKitListsThem) {
    if (!HaveFatTools()) GTEST_SKIP() << "mkfs.fat / mtools not installed";
    if (!testsupport::HaveTool("fls")) GTEST_SKIP() << "fls (sleuthkit) not installed";
    UseUtc();
    TempDir dir;
    struct Case {
        const char* File;
        const char* Name11;
        uint8_t Flags;
        const char* Ours;
    };
    const Case cases[] = {
        {"NOFLAG.BIN", "NOFLAG  BIN", 0x00, "NOFLAG.bin"},
        {"BASE.BIN", "BASE    BIN", 0x08, "base.BIN"},
        {"EXT.BIN", "EXT     BIN", 0x10, "EXT.bin"},
        {"BOTH.BIN", "BOTH    BIN", 0x18, "both.bin"},
        {"NOEXT", "NOEXT      ", 0x08, "noext"},
        {"DIRBOTH.D", "DIRBOTH D  ", 0x18, "dirboth.d"},
    };
    const std::string img = dir.file("case.img");
    std::string cmd = "mkfs.fat -C -F 16 -n CASES '" + img + "' 16384 >/dev/null && mcopy -i '" + img + "'";
    for (const Case& c : cases) {
        if (std::string(c.File) == "DIRBOTH.D") continue;
        testsupport::WriteFile(dir.file(c.File), std::string("data of ") + c.File);
        cmd += " '" + dir.file(c.File) + "'";
    }
    cmd += " :: && mmd -i '" + img + "' ::/DIRBOTH.D";
    ASSERT_EQ(testsupport::Run(cmd), 0);
    std::vector<uint8_t> image = testsupport::ReadFile(img);
    for (const Case& c : cases) {
        const int64_t at = EntryOffset(image, c.Name11);
        ASSERT_GE(at, 0) << c.File;
        image[size_t(at) + 12] = c.Flags;
    }
    ASSERT_TRUE(testsupport::WriteFile(img, image));

    std::set<std::string> theirs;
    std::stringstream out(testsupport::RunOutput("fls -p '" + img + "'"));
    for (std::string line; std::getline(out, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) theirs.insert(line.substr(tab + 1));
    }
    Analyse(MountImage(img, dsFAT16));
    const std::set<std::string> ours = FoundPaths();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        EXPECT_TRUE(ours.count(std::string("/") + c.Ours));
        if (c.Flags != 0) {
            EXPECT_TRUE(theirs.count(c.Ours)) << "fls does not list " << c.Ours;
        } else {
            EXPECT_TRUE(theirs.count(c.File)) << "fls does not list " << c.File;
        }
    }
    Drives.Clear();
    Files.List.clear();
}
