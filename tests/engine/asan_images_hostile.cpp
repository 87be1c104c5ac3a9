// Damaged and crafted image files: .dsk headers and tables that lie, truncated images,
// VMware headers with impossible fields and descriptors that name files outside their
// folder. Each gives a clean refusal (or reads as zeros), never a crash or a hang.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "engine/ImageTestSupport.h"
#include "engine/e_uImages.h"

using imagetest::Session;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Stores the low n bytes of v, lowest byte first: the value 65536 written at 8 with n = 8 sets
// only byte 10, to 1. The buffer grows with zeros when the field ends past it, so a caller can add
// table entries behind a header without sizing it first. n may be at most 8, or the shift would
// exceed the width of v.
void PutLE(std::vector<uint8_t>& d, size_t at, uint64_t v, int n) {
    if (d.size() < at + size_t(n)) d.resize(at + size_t(n), 0);
    for (int i = 0; i < n; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Gives 24 bytes: the signature, the image length at 8 and the block count at 16. The two numbers
// are stored as passed, without checking them against each other, so a case can make them
// disagree. Entries of the block table, two bytes each, belong from byte 24 on and are added by
// the caller.
std::vector<uint8_t> DskHeader(uint64_t length, uint64_t blocks) {
    std::vector<uint8_t> d(24, 0);
    std::memcpy(d.data(), "DSK FILE", 8);
    PutLE(d, 8, length, 8);
    PutLE(d, 16, blocks, 8);
    return d;
}

// A small sparse extent of 1024 sectors in 8-sector grains, 16 entries per grain table:
// header at sector 0, grain directory at sector 1, table t at sector 2 + t, grains from
// sector 10 on, grain g filled with the byte g + 1. The header fields can be set to lie.
struct SparseLayout {
    uint64_t capacity = 1024;  // sectors
    uint64_t grainSize = 8;
    uint32_t perTable = 16;
    uint64_t gdOffset = 1;
    uint32_t flags = 0;
    // The order here decides where the data lands: grain 0 at sector 10, grain 2 at 18, grain 3 at
    // 26 and grain 7 at 34. Numbers must stay below 128, since eight tables of 16 entries hold no
    // more.
    std::vector<int> allocated = {0, 2, 3, 7};
};
// The layout itself is fixed: 16 entries per table, 8-sector grains and the directory at sector 1,
// whatever s says. Changing perTable, grainSize or gdOffset therefore alters only what the header
// claims, which is how a lying header comes about. The default layout gives 10 + 4 * 8 = 42
// sectors.
std::vector<uint8_t> MakeSparse(const SparseLayout& s) {
    std::vector<uint8_t> f(10 * 512, 0);
    PutLE(f, 0, 0x564D444B, 4);
    PutLE(f, 4, 1, 4);
    PutLE(f, 8, s.flags, 4);
    PutLE(f, 12, s.capacity, 8);
    PutLE(f, 20, s.grainSize, 8);
    PutLE(f, 44, s.perTable, 4);
    PutLE(f, 56, s.gdOffset, 8);
    for (uint64_t t = 0; t < 8; ++t) PutLE(f, 512 + t * 4, 2 + t, 4);
    uint64_t next = 10;
    // Grain 7 gets its entry in table 0, slot 7, which is byte 2 * 512 + 28 of the file. Grains
    // that are not listed keep the zero entry from the initial fill and take no room in the file.
    for (int g : s.allocated) {
        PutLE(f, (2 + uint64_t(g) / 16) * 512 + (uint64_t(g) % 16) * 4, next, 4);
        f.resize((next + 8) * 512, 0);
        std::memset(f.data() + next * 512, g + 1, 8 * 512);
        next += 8;
    }
    return f;
}

// Turns the result of Mount into a drive index, counting on a new drive being added at the end of
// the list. A refusal gives -1.
int MountFile(const std::string& path) { return Drives.Mount(path) ? Drives.Count() - 1 : -1; }

}  // namespace

TEST(HostileDsk, LyingHeadersAndTablesAreRefused) {
    Session s;
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Only ever lengthens: the max keeps a header that is already longer than size from being cut.
    auto padded = [](std::vector<uint8_t> d, size_t size) {
        d.resize(std::max(d.size(), size), 0);
        return d;
    };
    // UINT64_MAX / 65536 + 1 is 2^48, the right number of 64 KB blocks for this length. The two
    // fields agree, so the refusal has to come from the impossible size and not from a mismatch.
    cases.push_back({"huge-length", padded(DskHeader(UINT64_MAX, UINT64_MAX / 65536 + 1), 4096)});
    // With two bytes per entry the table would end at 24 + 2 * UINT64_MAX, which wraps round to 22
    // in 64 bits. A bounds check done after such a sum would find the table inside the 4096-byte
    // file.
    cases.push_back({"count-overflows", padded(DskHeader(65536, UINT64_MAX), 4096)});
    cases.push_back({"count-mismatch", padded(DskHeader(0, 5), 4096)});
    cases.push_back({"length-mismatch", padded(DskHeader(65536 * 3, 1), 4096)});
    {
        auto d = DskHeader(65536 * 3, 3);  // three stored blocks, file far too short
        for (int k = 0; k < 3; ++k) PutLE(d, 24 + 2 * k, 0xFFFF, 2);
        cases.push_back({"blocks-past-end", padded(d, 4096)});
    }
    {
        // The first block ends at 28 + 60000 = 60028, inside the 100000 bytes; the second would
        // end at 120028. Only adding up the sizes shows the lie.
        auto d = DskHeader(65536 * 2, 2);  // block sizes sum past the file
        PutLE(d, 24, 60000, 2);
        PutLE(d, 26, 60000, 2);
        cases.push_back({"sizes-past-end", padded(d, 100000)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".dsk");
        ASSERT_TRUE(WriteFile(path, c.bytes));
        // Emptied for each case, so that the count below proves exactly one message per refused
        // image.
        s.Prompts.clear();
        EXPECT_FALSE(Drives.Mount(path));
        EXPECT_EQ(Drives.Count(), 0);
        EXPECT_EQ(s.Prompts.size(), 1u);
        EXPECT_FALSE(Drives.ImageError.empty());
    }
}

TEST(HostileDsk, TruncatedImageIsRefusedAndMutatedOnesNeverCrash) {
    Session s;
    TempDir dir;
    // A real compressed image of mixed data.
    std::vector<uint8_t> src(600 * 512);
    // Runs of 700 equal bytes compress well, while the 200 random sectors put in from sector 300
    // on do not, so the saved image holds both kinds of data.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i / 700) * 3);
    auto rnd = testsupport::RandomBytes(200 * 512, 5);
    std::copy(rnd.begin(), rnd.end(), src.begin() + 300 * 512);
    ASSERT_TRUE(WriteFile(dir.file("src.raw"), src));
    ASSERT_EQ(MountFile(dir.file("src.raw")), 0);
    Drives.CanSave = true;
    ASSERT_EQ(Drives.Save(0, 0, 600, dir.file("good.dsk"), true).Status, TDrives::TImageSaveStatus::Saved);
    const auto good = ReadFile(dir.file("good.dsk"));

    // The random sectors alone keep the image above 100 KB, so half of it still has the whole
    // header and table and lacks only data. The count stays at 1 because src.raw is still mounted.
    auto cut = good;
    cut.resize(good.size() / 2);
    ASSERT_TRUE(WriteFile(dir.file("cut.dsk"), cut));
    EXPECT_FALSE(Drives.Mount(dir.file("cut.dsk")));
    EXPECT_EQ(Drives.Count(), 1);

    // Mutations of the header, the table and the data: mounting and reading stay clean.
    uint32_t seed = 1;
    // A fixed-seed generator: unsigned arithmetic wraps, so each run makes the same 150 mutations
    // and a failing round can be repeated.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 150; ++round) {
        auto m = good;
        const int flips = 1 + int(next() % 4);
        for (int i = 0; i < flips; ++i) {
            // Odd rounds aim at bytes 8 to 47, which hold the length, the block count and the
            // start of the table, since hits there are rare when the whole file is the target.
            // Even rounds may change any byte, the signature included.
            const size_t at = round % 2 ? 8 + next() % 40 : next() % m.size();
            m[at] = uint8_t(next());
        }
        const std::string path = dir.file("m" + std::to_string(round) + ".dsk");
        ASSERT_TRUE(WriteFile(path, m));
        // Both outcomes are accepted here, because a changed data byte need not stop the mount.
        // The check is that nothing crashes.
        const int n = MountFile(path);
        if (n >= 0) {
            // A mutated length may be anything, so the read is held to between 1 and 700 sectors,
            // the size of buf. The undamaged image has 600, so a length that grew is also read
            // past the real data.
            const int64_t sectors = std::min<int64_t>(Drives.List[size_t(n)].SectorsCount, 700);
            std::vector<uint8_t> buf(700 * 512);
            ReadSectors(path, 0, int(std::max<int64_t>(sectors, 1)), buf.data(), 512, n);
            // Leaves src.raw as the only drive, so the list does not grow from round to round.
            Drives.Delete(n);
        }
        ::unlink(path.c_str());
    }
}

TEST(HostileVMware, SyntheticSparseExtentReadsAndDamagedFieldsAreRefused) {
    Session s;
    TempDir dir;
    // The builder itself: grains 0, 2, 3 and 7 allocated, the rest zeros.
    SparseLayout ok;
    ASSERT_TRUE(WriteFile(dir.file("ok.vmdk"), MakeSparse(ok)));
    const int n = MountFile(dir.file("ok.vmdk"));
    ASSERT_GE(n, 0) << Drives.ImageError;
    EXPECT_EQ(Drives.List[size_t(n)].SectorsCount, 1024);
    const auto all = imagetest::ReadAll(dir.file("ok.vmdk"), 1024, n);
    // 1024 sectors in grains of 8 make 128 grains of 4096 bytes. A count of 4096 means that every
    // byte of the grain has the wanted value, so a grain read from the wrong place fails too.
    for (int g = 0; g < 128; ++g) {
        const bool alloc = g == 0 || g == 2 || g == 3 || g == 7;
        const uint8_t want = alloc ? uint8_t(g + 1) : 0;
        EXPECT_EQ(std::count(all.begin() + g * 4096, all.begin() + (g + 1) * 4096, want), 4096) << g;
    }

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Starts from a fresh good layout, so each case differs from a mountable file in one field
    // only.
    auto with = [](auto change) {
        SparseLayout sp;
        change(sp);
        return MakeSparse(sp);
    };
    cases.push_back({"grain-size-3", with([](SparseLayout& sp) { sp.grainSize = 3; })});
    cases.push_back({"grain-size-0", with([](SparseLayout& sp) { sp.grainSize = 0; })});
    cases.push_back({"tables-of-0", with([](SparseLayout& sp) { sp.perTable = 0; })});
    cases.push_back({"directory-past-end", with([](SparseLayout& sp) { sp.gdOffset = 1u << 30; })});
    cases.push_back({"directory-at-0", with([](SparseLayout& sp) { sp.gdOffset = 0; })});
    cases.push_back({"compressed", with([](SparseLayout& sp) { sp.flags = 1u << 16; })});
    // This many sectors no longer fits in 64 bits once multiplied by 512.
    cases.push_back({"capacity-huge", with([](SparseLayout& sp) { sp.capacity = UINT64_MAX / 2; })});
    {
        auto f = MakeSparse(ok);
        PutLE(f, 512, 0x7FFFFFFF, 4);  // grain table 0 far past the end
        cases.push_back({"table-past-end", f});
    }
    {
        auto f = MakeSparse(ok);
        // Grain 5 is not allocated in the good layout, so this turns a zero entry into a pointer.
        // Mounting has to look at the table entries, not just the header, to refuse it.
        PutLE(f, 2 * 512 + 4 * 5, 0x00FFFFFF, 4);  // grain 5 far past the end
        cases.push_back({"grain-past-end", f});
    }
    {
        auto f = MakeSparse(ok);
        // Cuts 42 sectors to 26. The header, directory and tables stay whole, but the entries for
        // grains 3 and 7 still name sectors 26 and 34.
        f.resize(f.size() - 8 * 512 * 2);  // the last two grains cut off
        cases.push_back({"truncated", f});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".vmdk");
        ASSERT_TRUE(WriteFile(path, c.bytes));
        s.Prompts.clear();
        EXPECT_FALSE(Drives.Mount(path));
        EXPECT_EQ(s.Prompts.size(), 1u);
        // A refused file must not leave its parsed description behind in this list.
        EXPECT_EQ(Drives.VMwares.size(), 1u);  // only ok.vmdk
    }
    EXPECT_EQ(Drives.Count(), 1);
}

TEST(HostileVMware, ExtentNamesStayInsideTheDescriptorsFolder) {
    Session s;
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("vm").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("vm/sub").c_str(), 0700), 0);
    // A valid extent, so a refusal of any name leading here is about its place and not its
    // content.
    ASSERT_TRUE(WriteFile(dir.file("outside.vmdk"), MakeSparse(SparseLayout{})));
    ASSERT_TRUE(WriteFile(dir.file("vm/sub/inside.vmdk"), MakeSparse(SparseLayout{})));
    // The link names look harmless as text; only resolving them shows that link-out and link-up
    // leave the folder, while link-in stays within it.
    ASSERT_EQ(::symlink("/etc/passwd", dir.file("vm/link-out.vmdk").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("outside.vmdk").c_str(), dir.file("vm/link-up.vmdk").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("vm/nowhere").c_str(), dir.file("vm/dangling.vmdk").c_str()), 0);
    ASSERT_EQ(::symlink("sub/inside.vmdk", dir.file("vm/link-in.vmdk").c_str()), 0);

    // A dangling link is refused although a plain missing name mounts. A path such as
    // sub/../../outside.vmdk begins in a real subfolder and still climbs out.
    const std::pair<std::string, bool> names[] = {
        {"../../etc/passwd", false}, {"/etc/passwd", false},         {"sub/../../outside.vmdk", false},
        {"..", false},               {"link-out.vmdk", false},       {"link-up.vmdk", false},
        {"dangling.vmdk", false},    {"sub", false},                 {"sub/inside.vmdk", true},
        {"link-in.vmdk", true},      {"not-there.vmdk", true},  // a missing extent reads as zeros
    };
    int i = 0;
    for (const auto& [name, mounts] : names) {
        SCOPED_TRACE(name);
        // Each descriptor gets its own name because those that mount stay mounted to the end,
        // which is also why the count is compared with the one before.
        const std::string desc = dir.file("vm/d" + std::to_string(i++) + ".vmdk");
        ASSERT_TRUE(WriteFile(desc, "# Extent description\nRW 1024 SPARSE \"" + name + "\"\n"));
        s.Prompts.clear();
        const size_t before = size_t(Drives.Count());
        EXPECT_EQ(Drives.Mount(desc), mounts) << Drives.ImageError;
        EXPECT_EQ(size_t(Drives.Count()), before + (mounts ? 1 : 0));
        EXPECT_EQ(s.Prompts.size(), mounts ? 0u : 1u);
        if (!mounts) {
            EXPECT_FALSE(Drives.ImageError.empty());
        }
    }
    EXPECT_EQ(Drives.VMwares.size(), 3u);
}

TEST(HostileVMware, DescriptorsThatOverflowOrLie) {
    Session s;
    TempDir dir;
    // 100 sectors, so 200 sectors do not fit, nor do 50 from sector 60 on (60 + 50 = 110). Filled
    // with sevens, it has no sparse signature either.
    ASSERT_TRUE(WriteFile(dir.file("flat.bin"), std::vector<uint8_t>(100 * 512, 7)));
    const char* texts[] = {
        "# Extent description\nRW 4000000000000000 ZERO \"a\"\nRW 4000000000000000 ZERO \"b\"\n",
        "# Extent description\nRW 200 FLAT \"flat.bin\" 0\n",       // the flat file is too short
        "# Extent description\nRW 50 FLAT \"flat.bin\" 60\n",       // the offset leaves too little
        "# Extent description\nRW 10 VMFSSPARSE \"flat.bin\"\n",    // not a hosted format
        "# Extent description\nRW 10 SPARSE \"flat.bin\"\n",        // no sparse header
    };
    int i = 0;
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const std::string desc = dir.file("d" + std::to_string(i++) + ".vmdk");
        ASSERT_TRUE(WriteFile(desc, std::string(t)));
        EXPECT_FALSE(Drives.Mount(desc));
    }
    EXPECT_EQ(Drives.Count(), 0);
    EXPECT_TRUE(Drives.VMwares.empty());

    // A flat extent with an offset reads the right part of its file.
    std::vector<uint8_t> flat(100 * 512);
    for (size_t k = 0; k < flat.size(); ++k) flat[k] = uint8_t(k / 512);
    ASSERT_TRUE(WriteFile(dir.file("flat.bin"), flat));
    // The flat part covers sectors 60 to 99 and ends exactly at the end of the file, which must
    // still be accepted. Each sector is filled with its own number, so the first byte read is 60
    // and the last sector holds 99; the ZERO extent follows as sectors 40 to 47.
    ASSERT_TRUE(WriteFile(dir.file("ok.vmdk"), std::string("# Extent description\nRW 40 FLAT \"flat.bin\" 60\n"
                                                            "RW 8 ZERO \"\"\n")));
    const int n = MountFile(dir.file("ok.vmdk"));
    ASSERT_GE(n, 0) << Drives.ImageError;
    const auto all = imagetest::ReadAll(dir.file("ok.vmdk"), 48, n);
    EXPECT_EQ(all[0], 60);
    EXPECT_EQ(all[39 * 512], 99);
    EXPECT_EQ(std::count(all.begin() + 40 * 512, all.end(), 0), 8 * 512);

    // Random text as a descriptor: nothing to mount, no crash.
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        auto junk = testsupport::RandomBytes(2000, seed);
        std::string text = "# Extent description\n";
        text.append(junk.begin(), junk.end());
        ASSERT_TRUE(WriteFile(dir.file("junk.vmdk"), text));
        int64_t size = 0;
        Drives.AddVMwareInfo(dir.file("junk.vmdk"), size);
        // The same path is used again for the next seed, so its entry is removed first.
        Drives.DeleteVMwareInfo(dir.file("junk.vmdk"));
    }
}
