// Damaged NTFS images under AddressSanitizer: a bad fix-up, an attribute longer than its
// record, a run list past the volume, an MFT whose own runs loop, a cut-off image, absurd
// boot values and random damage. Each gives results or a clean failure, never a hang.
#include <unistd.h>

#include "NtfsTestUtil.h"

using namespace ntfstest;

namespace {

// Analyses the image and reads every found file back; a pump that counts its calls ends
// the run (and fails the test) if the work does not come to an end.
void AnalyseAndReadEverything(const std::string& img) {
    // The hook below holds references to these two locals, so it must be removed before this
    // function returns.
    int64_t pumps = 0;
    bool runaway = false;
    OnProcessMessages = [&] {
        if (++pumps > 2000000) {
            runaway = true;
            IsAnalysing = false;
        }
    };
    const int drive = AddImageDrive(img);
    Analyse(drive);
    // Walks a copy, so the loop stays valid whatever the calls in it do to the global list.
    for (const TFile& f : std::vector<TFile>(Files.List)) {
        // For these images FirstCluster serves as the MFT record number, as the tests below use
        // it; a negative value names no record to read.
        if (f.FileInfo.FirstCluster < 0) continue;
        // A damaged record can claim 2^62 bytes. The cap of 1 MB allows at most eight reads of 128
        // KB per file, and a size of zero or less gives none.
        const int64_t size = std::min<int64_t>(f.FileInfo.aSize, 1 << 20);
        for (int64_t pos = 0; pos < size; pos += 131072) NTFS.GetFileData(f, pos, 131072, -1);
        // The last argument of GetFileData picks the stream: -1 for the main data, otherwise an
        // index into this list of alternate streams.
        const TADSDynArray ads = NTFS.FillADS(f);
        for (size_t i = 0; i < ads.size(); ++i) NTFS.GetFileData(f, 0, 65536, int(i));
        NTFS.GetFileSectors(f);
    }
    OnProcessMessages = nullptr;
    EXPECT_FALSE(runaway) << "the work did not come to an end";
}

struct Damage {
    const char* Name;
    // Gets the path of a fresh copy of the clean image and changes it in place. The functions
    // capture the records loaded from the clean image by reference, so they can run only while the
    // test's locals exist.
    std::function<void(const std::string& img)> Apply;
    // When false, the listing of the file is simply not checked; it does not demand that the file
    // be absent.
    bool ExpectFileListed;  // the damaged file is still listed
};

TEST(NtfsDamaged, DamagedImagesGiveResultsOrCleanFailures) {
    if (!HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    TempDir tmp;
    const std::string clean = tmp.file("clean.img");
    ASSERT_TRUE(MakeImage(clean, 8, 1024, 512, "DAMAGE"));
    const std::vector<uint8_t> data = RandomBytes(60000, 51);
    WriteFile(tmp.file("v.bin"), data);
    // Both files have the same content. The first is damaged, and the second shows that the damage
    // does not spread to its neighbour.
    ASSERT_TRUE(CopyIn(clean, tmp.file("v.bin"), "/victim.bin"));
    ASSERT_TRUE(CopyIn(clean, tmp.file("v.bin"), "/other.bin"));
    // Must come before the lookups below: they need the drive geometry and the file list that this
    // analysis fills.
    AnalyseAndReadEverything(clean);
    const TFile* victim = FindPath(Paths(0), "victim.bin", false);
    ASSERT_NE(victim, nullptr);
    const int64_t victimNumber = victim->FileInfo.FirstCluster;
    const Record victimRecord = LoadRecord(clean, victimNumber);
    const Record mftRecord = LoadRecord(clean, 0);
    ASSERT_FALSE(victimRecord.Bytes.empty());
    ASSERT_FALSE(mftRecord.Bytes.empty());

    const std::vector<Damage> table = {
        {"bad fix-up (torn sector in the victim's record)",
         [&](const std::string& img) {
             std::vector<uint8_t> raw = ReadAt(img, victimRecord.At, victimRecord.Bytes.size());
             // The last two bytes of each 512-byte sector of a record carry its update sequence
             // number. Flipping bits in byte 510 is certain to break the match. The raw bytes are
             // edited and written without Protect, as the protection itself is the target.
             raw[510] ^= 0x5A;
             WriteAt(img, victimRecord.At, raw);
         },
         true},
        {"update-sequence header outside the record",
         [&](const std::string& img) {
             std::vector<uint8_t> raw = ReadAt(img, victimRecord.At, victimRecord.Bytes.size());
             // Bytes 4 and 5 place the update sequence at 0x3F0 = 1008, and byte 6 raises the low
             // byte of its count to 255. 1008 + 2 * 255 = 1518 lies past the end of a 1024-byte
             // record.
             raw[4] = 0xF0;
             raw[5] = 0x03;
             raw[6] = 0xFF;
             WriteAt(img, victimRecord.At, raw);
         },
         true},
        {"time stamps that do not convert to a date",
         [&](const std::string& img) {
             std::vector<uint8_t> r = victimRecord.Bytes;
             const auto attrs = ntfs::ParseAttributes(r);
             const ntfs::TAttribute* si = Find(attrs, ntfs::atStandardInformation);
             ASSERT_NE(si, nullptr);
             // Creation time and, at 24, last access time. Read as signed numbers they are -1 and
             // the lowest 64-bit value, so a conversion must cope with both ends of the range.
             Put64(r, si->ContentOffset, ~uint64_t(0));
             Put64(r, si->ContentOffset + 24, uint64_t(1) << 63);
             Protect(r);
             WriteAt(img, victimRecord.At, r);
         },
         true},
        {"attribute longer than the record",
         [&](const std::string& img) {
             std::vector<uint8_t> r = victimRecord.Bytes;
             const auto attrs = ntfs::ParseAttributes(r);
             const ntfs::TAttribute* data = Find(attrs, ntfs::atData);
             ASSERT_NE(data, nullptr);
             // The length field of the attribute is at offset 4; 0x10000 is 64 KB. Protect runs
             // after the edit so that the record passes its fix-up and the parser really meets the
             // bad length.
             Put32(r, data->Offset + 4, 0x10000);
             Protect(r);
             WriteAt(img, victimRecord.At, r);
         },
         true},
        {"resident content and name pointing outside the attribute",
         [&](const std::string& img) {
             std::vector<uint8_t> r = victimRecord.Bytes;
             const auto attrs = ntfs::ParseAttributes(r);
             const ntfs::TAttribute* fn = Find(attrs, ntfs::atFileName);
             ASSERT_NE(fn, nullptr);
             // Both lengths lie: the content claims almost 4 GB, and the name claims 255
             // characters, or 510 bytes from offset 66 of the content. With its name unusable the
             // file need not be listed.
             Put32(r, fn->Offset + 16, 0xFFFFFF00);  // content length
             r[fn->ContentOffset + 64] = 0xFF;       // name length
             Protect(r);
             WriteAt(img, victimRecord.At, r);
         },
         false},
        {"run list past the volume",
         [&](const std::string& img) {
             std::vector<uint8_t> r = victimRecord.Bytes;
             const auto attrs = ntfs::ParseAttributes(r);
             const ntfs::TAttribute* data = Find(attrs, ntfs::atData);
             ASSERT_NE(data, nullptr);
             // In 0x51 the low digit gives one length byte and the high digit five offset bytes.
             // 0x3C is 60, and 0x40 as the fifth offset byte is 0x40 * 2^32 = 2^38. The last zero
             // ends the list.
             const std::vector<uint8_t> runs = {0x51, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00};  // 60 clusters at 2^38
             std::copy(runs.begin(), runs.end(), r.begin() + data->RunOffset);
             Protect(r);
             WriteAt(img, victimRecord.At, r);
         },
         true},
        {"absurd sizes and a VCN range of 2^39 clusters",
         [&](const std::string& img) {
             std::vector<uint8_t> r = victimRecord.Bytes;
             const auto attrs = ntfs::ParseAttributes(r);
             const ntfs::TAttribute* data = Find(attrs, ntfs::atData);
             ASSERT_NE(data, nullptr);
             // Offset 24 is the last VCN, 40 the allocated size and 48 the real size. A loop that
             // steps through clusters up to any of these would practically never end, so the work
             // has to be limited by what the runs and the volume can hold.
             Put64(r, data->Offset + 24, uint64_t(1) << 39);
             Put64(r, data->Offset + 48, uint64_t(1) << 62);
             Put64(r, data->Offset + 40, uint64_t(1) << 62);
             const std::vector<uint8_t> runs = {0x48, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00};
             std::copy(runs.begin(), runs.end(), r.begin() + data->RunOffset);
             Protect(r);
             WriteAt(img, victimRecord.At, r);
         },
         true},
        {"MFT whose own runs loop over the same clusters",
         [&](const std::string& img) {
             std::vector<uint8_t> r = mftRecord.Bytes;
             const auto attrs = ntfs::ParseAttributes(r);
             const ntfs::TAttribute* data = Find(attrs, ntfs::atData);
             ASSERT_NE(data, nullptr);
             const std::vector<ntfs::TRun> runs = ntfs::DecodeRuns(r, *data);
             ASSERT_FALSE(runs.empty());
             // First run as it was, then runs that jump back to it again and again.
             const int64_t lcn = runs[0].Lcn;
             // 0x32 means two length bytes and three offset bytes: 256 clusters at the original
             // start. Each following 0x12 run is again 256 clusters with an offset of 0, and
             // offsets count from the previous run, so all of them map the same clusters.
             std::vector<uint8_t> pairs = {0x32, 0x00, 0x01, uint8_t(lcn), uint8_t(lcn >> 8), uint8_t(lcn >> 16)};
             // The bytes from the run list to the end of the attribute. The loop stops with at
             // least one byte left for the closing zero, and the copy below is clipped to room, so
             // the next attribute is not overwritten.
             const size_t room = data->Offset + data->Length - data->RunOffset;
             while (pairs.size() + 4 < room) pairs.insert(pairs.end(), {0x12, 0x00, 0x01, 0x00});
             pairs.push_back(0);
             std::fill(r.begin() + data->RunOffset, r.begin() + data->Offset + data->Length, 0);
             std::copy(pairs.begin(), pairs.begin() + std::min(pairs.size(), room), r.begin() + data->RunOffset);
             Put64(r, data->Offset + 24, uint64_t(1) << 30);       // last VCN
             // 2^40 bytes would be 2^30 records of 1024 bytes, far more than the image holds, so
             // the claimed size cannot serve as the only limit.
             Put64(r, data->Offset + 48, uint64_t(1) << 40);       // real size
             Protect(r);
             WriteAt(img, mftRecord.At, r);
         },
         false},
        {"boot sector with absurd geometry (backup intact)",
         [&](const std::string& img) {
             std::vector<uint8_t> boot = ReadAt(img, 0, 512);
             // Byte 13 is sectors per cluster and byte 64 the record size, where 0x80 is -128 and
             // stands for 2^128 bytes; offset 48 is the first cluster of the MFT. The copy of the
             // boot sector at the end of the volume is untouched, so the files are still expected.
             boot[13] = 0xE0;
             boot[64] = 0x80;
             Put64(boot, 48, ~uint64_t(0));
             WriteAt(img, 0, boot);
         },
         true},
        {"image cut inside the MFT",
         [&](const std::string& img) {
             // Reads the drive list, so the clean image must be the one mounted there when this
             // runs. At two sectors per record, 40 sectors leave the first 20 records.
             const int64_t at = (Drives.List[0].NTFSInfo.MFTFirstSector + 40) * 512;
             ASSERT_EQ(truncate(img.c_str(), at), 0);
         },
         false},
    };
    for (const Damage& dmg : table) {
        SCOPED_TRACE(dmg.Name);
        const std::string img = tmp.file("damaged.img");
        ASSERT_EQ(testsupport::Run("cp " + Quote(clean) + " " + Quote(img)), 0);
        // Locate records on the clean image first: the drive list holds its geometry.
        AddImageDrive(clean);
        Analyse(0);
        // An ASSERT that fails inside Apply leaves only that function: the test is marked as
        // failed, but this row still goes on with the analysis below.
        dmg.Apply(img);
        AnalyseAndReadEverything(img);
        if (dmg.ExpectFileListed) {
            EXPECT_TRUE(FindPath(Paths(0), "victim.bin", false) != nullptr);
        }
        // The neighbour is untouched by the damage: still listed and intact when the MFT is.
        if (std::string(dmg.Name).find("MFT") == std::string::npos) {
            // The text of Name decides whether this runs: rows with "MFT" in it skip the check.
            // Rewording a name can switch it on or off.
            const TFile* other = FindPath(Paths(0), "other.bin", false);
            ASSERT_NE(other, nullptr);
            EXPECT_TRUE(ReadBack(*other) == data);
        }
    }
}

TEST(NtfsDamaged, RandomDamageInTheMFT) {
    if (!HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    TempDir tmp;
    const std::string clean = tmp.file("clean.img");
    ASSERT_TRUE(MakeImage(clean, 8, 512, 512, "FUZZ"));
    for (int i = 0; i < 6; ++i) {
        WriteFile(tmp.file("f"), RandomBytes(size_t(3000 + i * 9000), uint32_t(60 + i)));
        ASSERT_TRUE(CopyIn(clean, tmp.file("f"), "/f" + std::to_string(i) + ".bin"));
    }
    AddImageDrive(clean);
    Analyse(0);
    // Taken before the loop, while the drive list still describes the clean image. The 80 KB read
    // from here are the first 80 records of 1024 bytes.
    const int64_t mftAt = Drives.List[0].NTFSInfo.MFTFirstSector * 512;
    const size_t mftBytes = 80 * 1024;
    const std::vector<uint8_t> mft = ReadAt(clean, mftAt, mftBytes);
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        const std::string img = tmp.file("fuzz.img");
        ASSERT_EQ(testsupport::Run("cp " + Quote(clean) + " " + Quote(img)), 0);
        std::vector<uint8_t> damaged = mft;
        const std::vector<uint8_t> noise = RandomBytes(4096, seed);
        // Four noise bytes make one change: three for the place, one for the value. The damage
        // grows with the seed, from 10 changes for seed 1 to 240 for seed 24, which uses 960 of
        // the 4096 bytes.
        for (size_t k = 0; k + 3 < noise.size() && k < size_t(40 * seed); k += 4) {
            const size_t at = (size_t(noise[k]) | (size_t(noise[k + 1]) << 8) | (size_t(noise[k + 2]) << 16)) % damaged.size();
            damaged[at] = noise[k + 3];
        }
        // The image was copied afresh for this seed, so damage does not add up over the rounds.
        WriteAt(img, mftAt, damaged);
        AnalyseAndReadEverything(img);
    }
}

}  // namespace

namespace {

// Real records with random bytes changed, parsed from memory: headers, attributes, run
// lists and attribute lists never lead outside the buffers.
TEST(NtfsDamaged, MutatedRecordsParsedFromMemory) {
    if (!HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    TempDir tmp;
    const std::string img = tmp.file("m.img");
    ASSERT_TRUE(MakeImage(img, 8, 1024, 512, "MUT"));
    WriteFile(tmp.file("f"), RandomBytes(50000, 81));
    ASSERT_TRUE(CopyIn(img, tmp.file("f"), "/f.bin"));
    AddImageDrive(img);
    Analyse(0);
    const TFile* f = FindPath(Paths(0), "f.bin", false);
    ASSERT_NE(f, nullptr);
    const int64_t number = f->FileInfo.FirstCluster;
    std::vector<uint8_t> base;
    ASSERT_TRUE(NTFS.ReadMFTRecord(0, number, base));
    std::vector<uint8_t> mft;
    ASSERT_TRUE(NTFS.ReadMFTRecord(0, 0, mft));
    // AnalyseMFTRecord is called directly here, outside Analyse, so the test sets the flag itself
    // and clears it after the loop.
    IsAnalysing = true;
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        // Every third round uses the record of the MFT itself, the others that of the file.
        std::vector<uint8_t> rec = (seed % 3 == 0) ? mft : base;
        const std::vector<uint8_t> noise = RandomBytes(64, seed);
        // 1 to 16 changes of three noise bytes each; the last reads up to noise[48], within the
        // 64. Places stay below 480, so the changes fall on the headers and attributes in the
        // first sector.
        const size_t changes = 1 + noise[0] % 16;
        for (size_t k = 0; k < changes; ++k) {
            const size_t at = (size_t(noise[1 + 3 * k]) | (size_t(noise[2 + 3 * k]) << 8)) % 480;
            rec[at] = noise[3 + 3 * k];
        }
        for (const ntfs::TAttribute& a : ntfs::ParseAttributes(rec)) {
            // Widened before adding, so a huge length cannot wrap round and pass the check.
            ASSERT_LE(uint64_t(a.Offset) + a.Length, rec.size());
            if (!a.NonResident) {
                ASSERT_LE(uint64_t(a.ContentOffset) + a.ContentLength, rec.size());
            }
            for (const ntfs::TRun& r : ntfs::DecodeRuns(rec, a)) {
                ASSERT_GE(r.Length, 1);
                // LastVCN is inclusive: with 58 as the last VCN, a run may end at 59 but no
                // further.
                ASSERT_LE(r.Vcn + r.Length, a.LastVCN + 1);
            }
        }
        TFile out;
        bool haveMain = false;
        std::string volumeName;
        // The result is ignored, since a mutated record may be accepted or refused. Odd seeds pass
        // the file's record number and even ones -1, so both ways of calling are covered.
        NTFS.AnalyseMFTRecord(rec, 0, 0, true, out, haveMain, volumeName, seed % 2 ? number : -1, 100);
    }
    IsAnalysing = false;
    // Too short a buffer, or a start past it, is refused.
    TFile out;
    bool haveMain = false;
    std::string volumeName;
    EXPECT_FALSE(NTFS.AnalyseMFTRecord(std::span<const uint8_t>(base).first(500), 0, 0, false, out, haveMain, volumeName, 1, -1));
    EXPECT_FALSE(NTFS.AnalyseMFTRecord(base, 1, 0, false, out, haveMain, volumeName, 1, -1));
    EXPECT_FALSE(NTFS.AnalyseMFTRecord(base, 0, 7, false, out, haveMain, volumeName, 1, -1));
}

}  // namespace
