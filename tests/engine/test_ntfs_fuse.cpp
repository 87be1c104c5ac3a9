// Compressed and sparse files written by ntfs-3g itself (mounted through FUSE with its
// compression option) read back byte-identical: our LZNT1 and unit handling against an
// independent writer. Skips where FUSE mounting is not possible.
#include <unistd.h>

#include <cstring>

#include "NtfsTestUtil.h"

using namespace ntfstest;

namespace {

// The destructor unmounts on an early return from a failed ASSERT too. The test declares it after
// its TempDir, so it is destroyed first and the mount goes before the folder that holds it.
struct Mount {
    std::string Point;
    bool Mounted = false;
    ~Mount() {
        if (Mounted) testsupport::Run("fusermount -u " + Quote(Point) + " >/dev/null 2>&1 || umount " + Quote(Point) + " >/dev/null 2>&1");
    }
    // Mounted is cleared only when fusermount succeeds, so after a failure the destructor still
    // tries again, with umount as its second choice. Returns true when nothing is mounted.
    bool Unmount() {
        if (!Mounted) return true;
        Mounted = testsupport::Run("fusermount -u " + Quote(Point) + " >/dev/null 2>&1") != 0;
        return !Mounted;
    }
};

// The line numbers keep the text from being one repeated block. The last line is cut wherever n
// falls, and the same n gives the same bytes.
std::vector<uint8_t> TextBytes(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + " of a compressible text\n";
    s.resize(n);
    return {s.begin(), s.end()};
}

TEST(NtfsFuse, CompressedAndSparseFilesReadBackIdentical) {
    if (!HaveNtfsTools() || !HaveTool("ntfs-3g") || !HaveTool("fusermount"))
        GTEST_SKIP() << "ntfs-3g or fusermount missing";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is not usable here";
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 missing (sets the compression bit)";
    TempDir tmp;
    const std::string img = tmp.file("c.img");
    ASSERT_TRUE(MakeImage(img, 24, 4096, 512, "COMPRESS"));
    Mount m;
    m.Point = tmp.file("mnt");
    ASSERT_EQ(testsupport::Run("mkdir -p " + Quote(m.Point)), 0);
    if (testsupport::Run("ntfs-3g -o compression " + Quote(img) + " " + Quote(m.Point) + " >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mounting through ntfs-3g (FUSE) does not work here";
    // Set only after the mount succeeded, so that a skip just above does not unmount anything.
    m.Mounted = true;

    const std::string dir = m.Point + "/C";
    ASSERT_EQ(testsupport::Run("mkdir " + Quote(dir)), 0);
    // 0x800 is the NTFS compressed attribute, passed as the big-endian bytes 00 00 08 00. It has
    // to be on the folder before the files are created, because they take it over from there.
    ASSERT_EQ(testsupport::Run("/usr/bin/python3 -c \"import os,sys; os.setxattr(sys.argv[1], 'system.ntfs_attrib_be', (0x800).to_bytes(4, 'big'))\" " +
                  Quote(dir)),
              0);
    std::vector<uint8_t> text = TextBytes(300000);
    std::vector<uint8_t> random = RandomBytes(100000, 11);
    // Compressible and incompressible units in one file, and a tail shorter than a unit.
    std::vector<uint8_t> mixed = TextBytes(70000);
    // With units of 16 clusters (65536 bytes) the 70000 bytes of text end 4464 bytes into the
    // second unit, so that unit holds both kinds of data. The third and last one holds 4464 random
    // bytes and 12345 of text, 16809 in all.
    const std::vector<uint8_t> r2 = RandomBytes(65536, 12);
    mixed.insert(mixed.end(), r2.begin(), r2.end());
    const std::vector<uint8_t> t2 = TextBytes(12345);
    mixed.insert(mixed.end(), t2.begin(), t2.end());
    std::vector<uint8_t> gone = TextBytes(200000);
    for (size_t i = 0; i < gone.size(); i += 7) gone[i] = uint8_t(i);
    ASSERT_TRUE(WriteFile(dir + "/text.txt", text));
    ASSERT_TRUE(WriteFile(dir + "/random.bin", random));
    ASSERT_TRUE(WriteFile(dir + "/mixed.bin", mixed));
    ASSERT_TRUE(WriteFile(dir + "/gone.txt", gone));
    // Sparse files: holes left by seeking, inside and outside the compressed folder.
    const std::string sparseScript =
        "import sys\n"
        "f = open(sys.argv[1], 'wb'); f.seek(300000); f.write(b'middle' * 1000); f.seek(1048576 + 5); f.write(b'end'); f.close()\n";
    ASSERT_TRUE(WriteFile(tmp.file("sparse.py"), sparseScript));
    ASSERT_EQ(testsupport::Run("/usr/bin/python3 " + Quote(tmp.file("sparse.py")) + " " + Quote(m.Point + "/sparse.bin")), 0);
    ASSERT_EQ(testsupport::Run("/usr/bin/python3 " + Quote(tmp.file("sparse.py")) + " " + Quote(dir + "/csparse.bin")), 0);
    // Deleted after the last file was written, so no later file takes over its clusters.
    ASSERT_EQ(testsupport::Run("rm " + Quote(dir + "/gone.txt")), 0);
    ASSERT_EQ(testsupport::Run("sync"), 0);
    // The image is read directly from here on, so the driver must have written everything out and
    // let go of it first.
    ASSERT_TRUE(m.Unmount());

    // The script's result built in memory: zeros for the holes, 6000 bytes at 300000 and three at
    // 1048581, which makes 1048584 bytes.
    std::vector<uint8_t> sparse(1048576 + 8, 0);
    for (int i = 0; i < 1000; ++i) std::memcpy(sparse.data() + 300000 + 6 * i, "middle", 6);
    std::memcpy(sparse.data() + 1048576 + 5, "end", 3);

    const int drive = AddImageDrive(img);
    Analyse(drive);
    const auto paths = Paths(drive);
    struct Expect {
        std::string Path;
        bool Deleted;
        const std::vector<uint8_t>* Data;
        bool Compressed;
    };
    for (const Expect& e : {Expect{"C/text.txt", false, &text, true}, Expect{"C/random.bin", false, &random, true},
                            Expect{"C/mixed.bin", false, &mixed, true}, Expect{"C/gone.txt", true, &gone, true},
                            Expect{"sparse.bin", false, &sparse, false}, Expect{"C/csparse.bin", false, &sparse, true}}) {
        SCOPED_TRACE(e.Path);
        const TFile* f = FindPath(paths, e.Path, e.Deleted);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->FileInfo.Atributes.blnCompressed, e.Compressed);
        EXPECT_EQ(f->FileInfo.aSize, int64_t(e.Data->size()));
        EXPECT_TRUE(ReadBack(*f) == *e.Data);
        // A read that starts inside a unit, and in the cluster just before a hole.
        const int64_t at = e.Data->size() > 299000 ? 299000 : 4000;
        const std::vector<uint8_t> part = NTFS.GetFileData(*f, at, 5000, -1);
        ASSERT_EQ(part.size(), std::min<size_t>(5000, e.Data->size() - size_t(at)));
        EXPECT_TRUE(std::equal(part.begin(), part.end(), e.Data->begin() + at));
    }
}

}  // namespace
