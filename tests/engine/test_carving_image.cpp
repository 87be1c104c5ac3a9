// One sample of every catalogue type, laid sector-aligned in a raw image between gaps of
// filler, carved end to end: each is found with the type, start and size the carving rules
// give, and files whose end the rules find read back byte-identical. Samples come from
// Debian tools where they make the format (ImageMagick, gzip, bzip2, zip), otherwise they
// are minimal byte sequences that carry the signature (and end signature).
#include <array>
#include <functional>
#include <map>
#include <random>

#include "CarvingTestSupport.h"

using namespace carvetest;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Body bytes of the minimal samples: plain text that starts and ends nothing.
Bytes Body(size_t n) {
    // The unit is 12 characters, so Body(600) is exactly 50 repeats, while Body(100) is 8 repeats
    // cut off with "samp". The text holds no zero bytes, so a body cannot be mistaken for the zero
    // padding laid after a sample.
    const std::string unit = "sample data ";
    std::string s;
    while (s.size() < n) s += unit;
    s.resize(n);
    return Text(s);
}

// The start pattern of a catalogue entry with its any-byte elements filled with 'A'.
Bytes StartOf(int index) {
    // Catalogue patterns are 16-bit so that a negative value can mean "any byte". 'A' stands in
    // for those, which keeps the result a match for its own pattern in PatternMatches.
    Bytes b;
    for (int16_t v : Signatures[size_t(index)].Data) b.push_back(v < 0 ? uint8_t('A') : uint8_t(v));
    return b;
}

// Bitwise CRC-32 in its reflected form, as zip headers store it. It starts from all ones and is
// inverted at the end, so empty input gives 0.
uint32_t Crc32(const Bytes& d) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : d) {
        c ^= b;
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Appends the low n bytes of v, lowest first, whatever the host's byte order: Le(b, 0x5821, 2)
// adds 21 then 58. Higher bytes are dropped silently, so v must fit in n bytes.
void Le(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A zip archive of stored entries, written the way office programs begin theirs
// (version needed and general-purpose flags as given), with an empty archive comment.
Bytes StoredZip(const std::vector<std::pair<std::string, std::string>>& entries, uint16_t version, uint16_t flags) {
    // Local headers with their data gather in out and the directory records in central. The
    // directory has to follow all entries, and its records need offsets known only as the entries
    // are laid.
    Bytes out, central;
    for (const auto& [name, text] : entries) {
        const Bytes data = Text(text);
        // Taken before this entry is appended, so it points at the entry's local header. A local
        // header is 30 bytes: after a first entry "mimetype" (8) with 39 bytes of data, the second
        // entry's offset is 30 + 8 + 39 = 77.
        const uint32_t offset = uint32_t(out.size());
        Bytes h = Text("PK\x03\x04");
        // After version and flags comes method 0, stored, which is why the next line writes the
        // same length for packed and unpacked size. Time and date are constants, so equal
        // arguments give equal archives.
        Le(h, version, 2), Le(h, flags, 2), Le(h, 0, 2), Le(h, 0x6000, 2), Le(h, 0x5821, 2);
        Le(h, Crc32(data), 4), Le(h, uint32_t(data.size()), 4), Le(h, uint32_t(data.size()), 4);
        Le(h, uint32_t(name.size()), 2), Le(h, 0, 2);
        out = Cat(Cat(Cat(out, h), Text(name)), data);
        Bytes c = Text("PK\x01\x02");
        // The directory record repeats the local header's fields after one extra leading version
        // field. Flags, checksum and sizes must agree with the local header, so change both
        // together.
        Le(c, 0x14, 2), Le(c, version, 2), Le(c, flags, 2), Le(c, 0, 2), Le(c, 0x6000, 2), Le(c, 0x5821, 2);
        Le(c, Crc32(data), 4), Le(c, uint32_t(data.size()), 4), Le(c, uint32_t(data.size()), 4);
        Le(c, uint32_t(name.size()), 2), Le(c, 0, 2), Le(c, 0, 2), Le(c, 0, 2), Le(c, 0, 2), Le(c, 0, 4);
        Le(c, offset, 4);
        central = Cat(Cat(central, c), Text(name));
    }
    // Must be read before central is appended, because the end record stores where the directory
    // begins.
    const uint32_t cdOffset = uint32_t(out.size());
    out = Cat(out, central);
    Bytes e = Text("PK\x05\x06");
    // Two zero disk numbers, then the entry count twice (on this disk and in total). The closing
    // zero two lines on is the comment length, so the record is 22 bytes and is the last thing in
    // the archive.
    Le(e, 0, 2), Le(e, 0, 2), Le(e, uint32_t(entries.size()), 2), Le(e, uint32_t(entries.size()), 2);
    Le(e, uint32_t(central.size()), 4), Le(e, cdOffset, 4), Le(e, 0, 2);
    return Cat(out, e);
}

// The part goes in first, so its name sits right behind the 30-byte local header, at byte 30. The
// sample has to match its catalogue entry's start pattern, so the order of entries, the version
// and the flags are not free to change.
Bytes OfficeOpenXml(const std::string& part) {
    return StoredZip({{part, "<Relationships/>"}, {"docProps/app.xml", "<Properties/>"}, {"[Content_Types].xml", "<Types/>"}},
                     0x14, 6);
}

// Runs a tool in dir; the bytes of the file it made, or empty when it is missing or failed.
Bytes Tool(const testsupport::TempDir& dir, const std::string& tool, const std::string& command, const std::string& out) {
    // Empty means "no sample made" to Or, JpegOr and OpenDocument, which then use a built-in one.
    // The test therefore runs on machines without the tools.
    if (!testsupport::HaveTool(tool)) return {};
    if (testsupport::Run("cd '" + dir.path() + "' && " + command + " >/dev/null 2>&1") != 0) return {};
    return testsupport::ReadFile(dir.file(out));
}

// target is what convert is told to write and may carry a format prefix or options, as in
// "BMP3:a.bmp"; out is the plain file name read back. The seed fixes the random plasma picture and
// differs per entry, so the five jpg samples are made from different seeds although each
// overwrites a.jpg.
Bytes Picture(const testsupport::TempDir& dir, const std::string& target, const std::string& out, int seed) {
    return Tool(dir, "convert",
                "convert -seed " + std::to_string(seed) + " -size 40x30 plasma:red-blue -strip " + target, out);
}

// The mimetype entry is added first, stored (-0) and without extra fields (-X), so the type text
// lies readable at byte 30 + 8 = 38. Only the second zip call may compress. The old archive is
// removed first because zip would otherwise update it.
Bytes OpenDocument(const testsupport::TempDir& dir, const std::string& name, const std::string& type) {
    const std::string mime = "application/vnd.oasis.opendocument." + type;
    testsupport::WriteFile(dir.file("mimetype"), mime);
    const Bytes body = Body(600);
    testsupport::WriteFile(dir.file("content.xml"),
                           "<office:document-content>" + std::string(body.begin(), body.end()) + "</office:document-content>");
    Bytes b = Tool(dir, "zip", "rm -f " + name + " && zip -X -0 -q " + name + " mimetype && zip -X -q " + name + " content.xml",
                   name);
    if (b.empty()) b = StoredZip({{"mimetype", mime}, {"content.xml", "<office:document-content/>"}}, 0x0A, 0);
    return b;
}

// Exact means the carved size equals the sample's byte count. ToNext means the file runs on to the
// next sample's first sector, taking in the zero tail and the gap.
enum class Size { Exact, ToNext };

// One sample per catalogue entry, in index order: what carving should make of it.
struct Sample {
    // Position in Signatures. The test takes the start pattern, the CanTruncate flag and the trace
    // label from that entry.
    int index;
    const char* carvedAs;  // extension of the carved file; "" = not carved (starts that only close or are dropped)
    // Not looked at when carvedAs is "", since the check loop moves on before it compares sizes.
    Size size;
    std::function<Bytes(const testsupport::TempDir&)> make;
};

// At least 600 bytes follow the start pattern, so a minimal sample always spans more than one
// sector. The extra bytes come directly behind the pattern, for formats whose next header fields
// are given.
Bytes Minimal(int index, const Bytes& extra = {}) { return Cat(Cat(StartOf(index), extra), Body(600)); }
// 16 header bytes and 600 of text make 616 bytes, two sectors. The table expects none of these
// samples to be carved.
Bytes Mz() { return Cat(Bytes{'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0}, Body(600)); }
// Every compound-file sample starts with entry 13's pattern, whichever entry it stands for. What
// differs is the program name after 100 bytes of text: the table expects "Microsoft Word" to give
// .doc and "Visio" to give no file.
Bytes Ole(const std::string& program) { return Cat(Cat(StartOf(13), Body(100)), Text(program + " document")); }

// The fallback is 4 + 900 + 2 = 906 bytes: a start marker, text without any FF byte, and the end
// marker FF D9, which gives the exact size to expect.
Bytes JpegOr(const Bytes& made) {
    if (!made.empty()) return made;
    return Cat(Cat(Bytes{0xFF, 0xD8, 0xFF, 0xE0}, Body(900)), Bytes{0xFF, 0xD9});
}
Bytes Or(const Bytes& made, const Bytes& fallback) { return made.empty() ? fallback : made; }

// Built once and kept for the program's life. Laid holds pointers into this vector, so it must
// stay unchanged while a test runs.
const std::vector<Sample>& Samples() {
    using D = const testsupport::TempDir&;
    static const std::vector<Sample> samples = {
        {0, "", Size::ToNext, [](D) { return Mz(); }},
        {1, ".ani", Size::ToNext, [](D) { return Minimal(1); }},
        {2, ".asf", Size::ToNext, [](D) { return Minimal(2); }},
        {3, ".avi", Size::ToNext, [](D) { return Minimal(3); }},
        {4, "", Size::ToNext, [](D) { return Mz(); }},
        {5, ".bmp", Size::ToNext, [](D d) { return Or(Picture(d, "BMP3:a.bmp", "a.bmp", 5), Minimal(5)); }},
        {6, ".bz", Size::ToNext,
         [](D d) {
             testsupport::WriteFile(d.file("t.txt"), Body(2000));
             return Or(Tool(d, "bzip2", "bzip2 -9 -k -f t.txt", "t.txt.bz2"), Minimal(6));
         }},
        {7, ".cab", Size::ToNext, [](D) { return Minimal(7); }},
        {8, ".chm", Size::ToNext, [](D) { return Minimal(8); }},
        {9, "", Size::ToNext, [](D) { return Mz(); }},
        {10, ".tif", Size::ToNext, [](D) { return Minimal(10); }},
        {11, ".crw", Size::ToNext, [](D) { return Minimal(11); }},
        {12, ".cur", Size::ToNext, [](D) { return Minimal(12); }},
        {13, "", Size::ToNext, [](D) { return Ole("Thumbs"); }},
        {14, "", Size::ToNext, [](D) { return Mz(); }},
        {15, ".doc", Size::ToNext, [](D) { return Ole("Microsoft Word"); }},
        {16, ".docx", Size::Exact, [](D) { return OfficeOpenXml("word/_rels/document.xml.rels"); }},
        {17, ".doc", Size::ToNext, [](D) { return Ole("Microsoft Word"); }},
        {18, "", Size::ToNext, [](D) { return Mz(); }},
        {19, "", Size::ToNext, [](D) { return Minimal(19); }},
        {20, "", Size::ToNext, [](D) { return Mz(); }},
        {21, "", Size::ToNext, [](D) { return Mz(); }},
        {22, ".gif", Size::Exact,
         [](D d) { return Or(Picture(d, "a.gif", "a.gif", 22), Cat(Minimal(22), Bytes{0x3B})); }},
        {23, ".gz", Size::ToNext,
         [](D d) {
             // The -n option leaves name and time out of the gzip header, so the sample does not
             // change with the moment it is made.
             testsupport::WriteFile(d.file("g.txt"), Body(2000));
             return Or(Tool(d, "gzip", "gzip -9 -n -k -f g.txt", "g.txt.gz"), Minimal(23));
         }},
        {24, ".hlp", Size::ToNext, [](D) { return Minimal(24); }},
        {25, ".ico", Size::Exact,
         [](D d) {
             Bytes made = Picture(d, "a.ico", "a.ico", 25);
             if (!made.empty()) return made;
             Bytes ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
             // The directory entry gives the image's length, 600, and its offset, 22, which is the
             // 6-byte header plus one 16-byte entry. Together they put the end at 622, the size of
             // the whole sample.
             Le(ico, 600, 4), Le(ico, 22, 4);
             return Cat(ico, Body(600));
         }},
        {26, ".jpg", Size::Exact, [](D d) { return JpegOr(Picture(d, "a.jpg", "a.jpg", 26)); }},
        {27, ".jpg", Size::Exact, [](D d) { return JpegOr(Picture(d, "a.jpg", "a.jpg", 27)); }},
        {28, ".jpg", Size::Exact, [](D d) { return JpegOr(Picture(d, "a.jpg", "a.jpg", 28)); }},
        {29, ".jpg", Size::Exact, [](D d) { return JpegOr(Picture(d, "a.jpg", "a.jpg", 29)); }},
        {30, ".jpg", Size::Exact, [](D d) { return JpegOr(Picture(d, "a.jpg", "a.jpg", 30)); }},
        {31, ".mdb", Size::ToNext, [](D) { return Minimal(31); }},
        {32, ".mid", Size::ToNext, [](D) { return Minimal(32, {0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60}); }},
        {33, ".mid", Size::ToNext, [](D) { return Minimal(33, {0, 0, 0, 6, 0, 1, 0, 2, 0, 0x60}); }},
        {34, ".mny", Size::ToNext, [](D) { return Minimal(34); }},
        {35, ".mov", Size::ToNext, [](D) { return Minimal(35); }},
        {36, ".mp3", Size::ToNext, [](D) { return Minimal(36, {0x90, 0x64}); }},
        {37, ".mp3", Size::ToNext, [](D) { return Minimal(37, {0x90, 0x64}); }},
        {38, ".mp3", Size::ToNext, [](D) { return Minimal(38, {3, 0, 0, 0, 0, 0x10}); }},
        {39, ".mpg", Size::ToNext, [](D) { return Minimal(39); }},
        {40, ".mpg", Size::ToNext, [](D) { return Minimal(40); }},
        {41, "", Size::ToNext, [](D) { return Ole("Snap-in"); }},
        {42, "", Size::ToNext, [](D) { return Ole("Installer"); }},
        {43, "", Size::ToNext, [](D) { return Mz(); }},
        {44, ".odp", Size::Exact, [](D d) { return OpenDocument(d, "a.odp", "presentation"); }},
        {45, ".ods", Size::Exact, [](D d) { return OpenDocument(d, "a.ods", "spreadsheet"); }},
        {46, ".odt", Size::Exact, [](D d) { return OpenDocument(d, "a.odt", "text"); }},
        {47, "", Size::ToNext, [](D) { return Ole("PageMaker"); }},
        {48, ".pdf", Size::Exact,
         [](D) {
             // The line break after %%EOF belongs to the sample, so the exact size expects it to
             // be carved too.
             return Text("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                         "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                         "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >> endobj\n"
                         "trailer << /Root 1 0 R >>\n%%EOF\n");
         }},
        {49, ".png", Size::Exact, [](D d) { return Or(Picture(d, "a.png", "a.png", 49), Cat(Minimal(49), Bytes{0x82})); }},
        {50, ".ppt", Size::ToNext, [](D) { return Ole("Microsoft PowerPoint"); }},
        {51, "", Size::ToNext, [](D) { return Ole("PagePlus"); }},
        {52, ".ppt", Size::ToNext, [](D) { return Ole("Microsoft PowerPoint"); }},
        {53, ".ppt", Size::ToNext, [](D) { return Ole("Microsoft PowerPoint"); }},
        {54, ".pptx", Size::Exact, [](D) { return OfficeOpenXml("ppt/slides/_rels/slide1.xml.rels"); }},
        {55, ".cab", Size::ToNext, [](D) { return Minimal(55); }},
        {56, ".psd", Size::ToNext, [](D d) { return Or(Picture(d, "a.psd", "a.psd", 56), Minimal(56)); }},
        {57, ".rar", Size::Exact, [](D) { return Minimal(57, {'!', 0x1A, 0x07, 0x00}); }},
        {58, ".rm", Size::ToNext, [](D) { return Minimal(58); }},
        {59, ".rmi", Size::ToNext, [](D) { return Minimal(59); }},
        {60, ".rtf", Size::Exact, [](D) { return Cat(Minimal(60, Text("\\ansi ")), Text("}")); }},
        {61, "", Size::ToNext, [](D) { return Mz(); }},
        {62, ".swf", Size::ToNext, [](D) { return Minimal(62); }},
        {63, "", Size::ToNext, [](D) { return Mz(); }},
        {64, ".tif", Size::ToNext,
         [](D d) { return Or(Picture(d, "-define tiff:endian=lsb a.tif", "a.tif", 64), Minimal(64)); }},
        {65, ".tiff", Size::ToNext,
         [](D d) { return Or(Picture(d, "-define tiff:endian=msb a.tiff", "a.tiff", 65), Minimal(65)); }},
        {66, "", Size::ToNext, [](D) { return Mz(); }},
        {67, "", Size::ToNext, [](D) { return Ole("Visio"); }},
        {68, "", Size::ToNext, [](D) { return Mz(); }},
        {69, ".wav", Size::ToNext, [](D) { return Minimal(69); }},
        {70, ".doc", Size::ToNext, [](D) { return Ole("Microsoft Word"); }},
        {71, ".asf", Size::ToNext, [](D) { return Minimal(2); }},  // a real WMA carries the whole ASF header
        {72, ".wmf", Size::Exact, [](D) { return Minimal(72); }},
        {73, ".wri", Size::ToNext, [](D) { return Minimal(73); }},
        {74, ".xls", Size::ToNext, [](D) { return Ole("Microsoft Excel"); }},
        {75, ".xls", Size::ToNext, [](D) { return Ole("Microsoft Excel"); }},
        {76, ".xlsx", Size::Exact, [](D) { return OfficeOpenXml("xl/_rels/workbook.xml.rels"); }},
        {77, ".xls", Size::ToNext, [](D) { return Ole("Microsoft Excel"); }},
        {78, ".xls", Size::ToNext, [](D) { return Ole("Microsoft Excel"); }},
        {79, ".zip", Size::Exact,
         [](D d) {
             testsupport::WriteFile(d.file("readme.txt"), Body(1500));
             return Or(Tool(d, "zip", "rm -f a.zip && zip -X -q a.zip readme.txt", "a.zip"),
                       StoredZip({{"readme.txt", "plain"}}, 0x0A, 0));
         }},
    };
    return samples;
}

struct Laid {
    const Sample* sample;
    Bytes bytes;
    // Sector number in the image, compared later with the carved file's FirstCluster.
    int64_t start = 0;
};

}  // namespace

TEST(CarvingImage, EveryCatalogueTypeLaidInAnImage) {
    CarveEnv env;
    const testsupport::TempDir work;
    // A new catalogue entry needs a row in Samples(), otherwise the test stops here.
    ASSERT_EQ(Samples().size(), Signatures.size());

    // Make the samples and lay them out: sample, zeros to the sector's end, then a gap of
    // filler whose last sector ends in 00 00 (so an mp3 may follow an mp3). An mp3 gets a
    // gap of more than 1 MiB, its minimum size.
    std::vector<Laid> laid;
    // Sector 0 gets no sample and keeps its filler.
    int64_t next = 1;
    for (const Sample& s : Samples()) {
        Laid l{&s, s.make(work), next};
        ASSERT_FALSE(l.bytes.empty()) << s.index;
        // Tool output that does not begin with the catalogue pattern fails here with its index,
        // rather than later as a file that was not found.
        ASSERT_TRUE(TFileSignatures::PatternMatches(Signatures[size_t(s.index)].Data, l.bytes)) << s.index;
        if (Signatures[size_t(s.index)].CanTruncate) {
            // The rule ends the file at its last non-zero byte when at least 16 zeros follow
            // in its last sector: keep the sample's last sector short enough for that.
            while (l.bytes.size() % 512 == 0 || l.bytes.size() % 512 > 496) l.bytes.push_back(' ');
            // A sample ending in zero would lose that byte to the rule and miss its expected size.
            ASSERT_NE(l.bytes.back(), 0) << s.index;
            // Looks at the last 16 bytes of every sector except the final one: none may be all
            // zero, since only the final sector should look like an end.
            for (size_t e = 512; e < l.bytes.size(); e += 512)
                ASSERT_FALSE(std::all_of(l.bytes.begin() + long(e) - 16, l.bytes.begin() + long(e), [](uint8_t b) { return b == 0; }))
                    << s.index;
        }
        const int64_t sectors = int64_t((l.bytes.size() + 511) / 512);
        // 2100 sectors are 1,075,200 bytes, just above 1 MiB (1,048,576). Every other type gets
        // two sectors.
        const int64_t gap = std::string(s.carvedAs) == ".mp3" ? 2100 : 2;
        // The first sample has 616 bytes, so it fills sectors 1 and 2, its gap is 3 and 4, and the
        // next sample starts at 5.
        next = l.start + sectors + gap;
        laid.push_back(std::move(l));
    }
    // One sector more than the last gap, so the image ends in filler and not on a sample.
    const int64_t total = next + 1;

    Image im{size_t(total)};
    std::mt19937 gen(2026);
    std::uniform_int_distribution<int> filler(0x90, 0xBD);  // no byte that starts or ends a known pattern
    // Filler covers the whole image first; samples, zero tails and gap ends are then written over
    // it, so this order matters.
    for (auto& b : im.Bytes) b = uint8_t(filler(gen));
    for (size_t k = 0; k < laid.size(); ++k) {
        const Laid& l = laid[k];
        const int64_t sectors = int64_t((l.bytes.size() + 511) / 512);
        im.Put(size_t(l.start), 0, l.bytes);
        // The offset is where the sample stops in its last sector: 616 - 512 = 104, so bytes 104
        // to 511 become zero. This also removes the filler that would hide the run of zeros the
        // truncating rule looks for.
        im.ZeroTail(size_t(l.start + sectors - 1), l.bytes.size() - size_t(sectors - 1) * 512);
        const int64_t gapEnd = k + 1 < laid.size() ? laid[k + 1].start : total;
        // Bytes 510 and 511 of the sector right before the next sample, or of the image's last
        // sector after the final one.
        im.Put(size_t(gapEnd - 1), 510, Bytes{0, 0});
    }
    const int drive = env.Mount(im);
    ASSERT_TRUE(CarveDrive(drive));

    std::map<int64_t, TFile> byStart;
    // A failed emplace means two carved files claim the same first sector.
    for (const TFile& f : CarvedFiles()) EXPECT_TRUE(byStart.emplace(f.FileInfo.FirstCluster, f).second);
    size_t expectedCount = 0, identical = 0;
    for (size_t k = 0; k < laid.size(); ++k) {
        const Laid& l = laid[k];
        SCOPED_TRACE("entry " + std::to_string(l.sample->index) + " " + Signatures[size_t(l.sample->index)].Ext);
        const std::string want = l.sample->carvedAs;
        auto it = byStart.find(l.start);
        if (want.empty()) {
            // Nothing may start at this sector, not even under another type.
            EXPECT_EQ(it, byStart.end());
            continue;
        }
        ++expectedCount;
        // Fatal, because the lines below dereference the iterator.
        ASSERT_NE(it, byStart.end());
        const TFile& f = it->second;
        EXPECT_EQ(Ext(f), want);
        // Folder numbers count down from the base by catalogue index. The index is looked up by
        // extension, so entries sharing one, such as 15, 17 and 70 with .doc, are all expected in
        // the same folder.
        EXPECT_EQ(f.ParentCluster, fcSignatureFolderBase - TFileSignatures::FindSignature(want));
        const int64_t nextStart = k + 1 < laid.size() ? laid[k + 1].start : total;
        // For ToNext, a two-sector sample with its two-sector gap gives 4 * 512 = 2048 bytes.
        const int64_t size = l.sample->size == Size::Exact ? int64_t(l.bytes.size()) : (nextStart - l.start) * 512;
        EXPECT_EQ(f.FileInfo.aSize, size);
        const Bytes back = AllFS.GetFileData(f, 0, f.FileInfo.aSize);
        // A short read stops the test before contents are compared.
        ASSERT_EQ(int64_t(back.size()), f.FileInfo.aSize);
        if (l.sample->size == Size::Exact) {
            EXPECT_EQ(back, l.bytes);  // byte-identical
            identical += back == l.bytes;
        } else {
            // Only the sample's own bytes are compared; what follows them in the carved file is
            // zero padding and gap.
            EXPECT_TRUE(std::equal(l.bytes.begin(), l.bytes.end(), back.begin()));
        }
    }
    // Every expected start was found above, so a higher count can only come from files at other
    // sectors.
    EXPECT_EQ(byStart.size(), expectedCount);  // nothing carved out of the filler
    std::printf("[          ] %zu of %zu samples carved, %zu of them read back byte-identical\n", byStart.size(),
                laid.size(), identical);
    // Shows which samples came from real tools, since the test passes with the built-in bytes as
    // well.
    for (const char* tool : {"convert", "gzip", "bzip2", "zip"})
        std::printf("[          ] samples by %s: %s\n", tool, testsupport::HaveTool(tool) ? "yes" : "no (minimal bytes)");
}
