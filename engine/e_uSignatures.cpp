// The signature catalogue and the selectable file-type lists, built once from the data
// tables below. See e_uSignatures.h for the model.
#include "engine/e_uSignatures.h"
#include "engine/e_uFailures.h"

#include <algorithm>
#include <cctype>

TSignatures Signatures;
TMasterFileTypes FullFileTypes;
std::vector<int32_t> FullFileTypeGroups;
TMasterFileTypes ShortFileTypes;
std::vector<int32_t> ShortFileTypeGroups;

namespace {

// One catalogue row: the extension, the start and end patterns as hexadecimal text
// ("xx" = any byte; "" = no end pattern) and the carving rules.
struct TSignatureRow {
    const char* Ext;
    const char* Header;
    const char* Footer;
    bool CanDeepSearch;
    bool CanTruncate;
    bool CanSplitIfLastByteNotNil;
    int64_t MinSize;
};

// The catalogue, in index order. Carving names and groups its results by these indexes,
// so rows are never reordered or removed.
constexpr TSignatureRow kCatalogue[] = {
    {"386", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", false, false, false, 0},  // 0: Windows 386 enhanced-mode driver (MZ executable)
    {"ani", "52494646xxxxxxxx41434F4E", "", true, false, false, 0},  // 1: animated cursor (RIFF ACON)
    {"asf", "3026B2758E66CF11A6D900AA0062CE6C", "", true, false, false, 0},  // 2: Advanced Systems Format header object
    {"avi", "52494646xxxxxxxx415649204C495354", "", true, false, false, 0},  // 3: Audio Video Interleave (RIFF AVI LIST)
    {"ax", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", false, false, false, 0},  // 4: DirectShow filter (MZ executable)
    {"bmp", "424Dxxxxxx0000000000xxxx00002800", "", true, false, false, 0},  // 5: Windows bitmap with a 40-byte info header
    {"bz", "425Axx39", "", true, false, false, 0},  // 6: bzip2 stream, block size 900k
    {"cab", "4D534346", "", true, false, false, 0},  // 7: Microsoft cabinet
    {"chm", "49545346", "", true, false, false, 0},  // 8: compiled HTML help (ITSF)
    {"cpl", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", false, false, false, 0},  // 9: control-panel applet (MZ executable)
    {"cr2", "49492A0010000000", "", false, false, false, 0},  // 10: Canon RAW 2 (little-endian TIFF, IFD at 16)
    {"crw", "4949xxxxxxxx4845415043434452", "", true, false, false, 0},  // 11: Canon RAW (CIFF HEAPCCDR)
    {"cur", "0000020001002020", "", true, false, false, 0},  // 12: Windows cursor, one 32x32 image
    {"db", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 13: OLE compound file (thumbnail database)
    {"dll", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", false, false, false, 0},  // 14: dynamic-link library (MZ executable)
    {"doc", "D0CF11E0A1B11AE1", "", true, false, false, 0},  // 15: OLE compound file (Word 97-2003, told apart by same-signatures)
    {"docx", "504B030414000600", "2E786D6C504B050600000000xxxxxxxxxxxxxxxxxxxxxxxxxxxx", true, false, false, 0},  // 16: Office Open XML document (zip)
    {"dot", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 17: OLE compound file (Word template)
    {"drv", "4D5Axxxxxx000000xx00xxxxFFFFxx00", "", false, false, false, 0},  // 18: device driver (MZ executable)
    {"eps", "252150532D41646F6265", "", false, false, false, 0},  // 19: Encapsulated PostScript (%!PS-Adobe)
    {"exe", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", false, false, false, 0},  // 20: executable (MZ)
    {"fon", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", false, false, false, 0},  // 21: Windows font resource (MZ executable)
    {"gif", "47494638xx61", "", true, true, false, 0},  // 22: GIF 87a/89a
    {"gz", "1F8B08", "", true, false, false, 0},  // 23: gzip, deflate
    {"hlp", "3F5F0300", "", true, false, false, 0},  // 24: Windows help
    {"ico", "00000100", "", true, false, false, 0},  // 25: Windows icon directory
    {"jfi", "FFD8FF", "", false, false, false, 0},  // 26: JPEG (JFIF)
    {"jfif", "FFD8FF", "", false, false, false, 0},  // 27: JPEG (JFIF)
    {"jpe", "FFD8FF", "", false, false, false, 0},  // 28: JPEG
    {"jpeg", "FFD8FF", "", false, false, false, 0},  // 29: JPEG
    {"jpg", "FFD8FF", "FFD9", true, false, false, 0},  // 30: JPEG, ends at the end-of-image marker
    {"mdb", "000100005374616E64617264204A6574204442", "", true, false, false, 0},  // 31: Access database (Standard Jet DB)
    {"mid", "4D546864", "", true, false, false, 0},  // 32: standard MIDI file (MThd)
    {"midi", "4D546864", "", false, false, false, 0},  // 33: standard MIDI file (MThd)
    {"mny", "000100004D534953414D204461746162617365", "", true, false, false, 0},  // 34: Money data file (MSISAM Database)
    {"mov", "xxxxxxxx6D6F6F76", "", true, false, false, 0},  // 35: QuickTime movie starting with its moov atom
    {"mp3", "FFFB", "", true, false, true, 1048576},  // 36: MPEG-1 layer 3 frame without CRC
    {"mp3", "FFFA", "", true, false, true, 1048576},  // 37: MPEG-1 layer 3 frame with CRC
    {"mp3", "494433", "", true, false, true, 1048576},  // 38: MP3 with an ID3v2 tag
    {"mpeg", "000001BA2100xxxxxx80xxxx000001BB00xx80xxxxxxE1FF", "", false, false, false, 0},  // 39: MPEG-1 system stream
    {"mpg", "000001BA2100xxxxxx80xxxx000001BB00xx80xxxxxxE1FF", "", true, false, false, 0},  // 40: MPEG-1 system stream (pack and system header)
    {"msc", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 41: OLE compound file (management console)
    {"msi", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 42: OLE compound file (installer package)
    {"ocx", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", false, false, false, 0},  // 43: ActiveX control (MZ executable)
    {"odp", "504B0304", "", true, false, false, 0},  // 44: zip: OpenDocument presentation, spreadsheet, text or plain zip (same-signatures)
    {"ods", "504B0304", "", true, false, false, 0},  // 45: OpenDocument spreadsheet (zip)
    {"odt", "504B0304", "", true, false, false, 0},  // 46: OpenDocument text (zip)
    {"p65", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 47: OLE compound file (PageMaker 6.5)
    {"pdf", "25504446", "", true, true, false, 0},  // 48: Portable Document Format (%PDF)
    {"png", "89504E470D0A1A0A", "", true, true, false, 0},  // 49: Portable Network Graphics
    {"pot", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 50: OLE compound file (PowerPoint template)
    {"ppp", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 51: OLE compound file (Serif PagePlus)
    {"pps", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 52: OLE compound file (PowerPoint show)
    {"ppt", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 53: OLE compound file (PowerPoint 97-2003)
    {"pptx", "504B030414000600", "2E786D6C504B050600000000xxxxxxxxxxxxxxxxxxxxxxxxxxxx", false, false, false, 0},  // 54: Office Open XML presentation (zip)
    {"ppz", "4D534346", "", false, false, false, 0},  // 55: PowerPoint packaged presentation (cabinet)
    {"psd", "38425053", "", true, false, false, 0},  // 56: Photoshop document (8BPS)
    {"rar", "526172", "", true, true, false, 0},  // 57: RAR archive (Rar)
    {"rm", "2E524D46", "", true, false, false, 0},  // 58: RealMedia (.RMF)
    {"rmi", "52494646xxxxxxxx524D494464617461", "", true, false, false, 0},  // 59: RIFF MIDI (RMIDdata)
    {"rtf", "7B5C72746631", "", true, true, false, 0},  // 60: Rich Text Format ({\rtf1)
    {"scr", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", false, false, false, 0},  // 61: screen saver (MZ executable)
    {"swf", "465753", "", true, false, false, 0},  // 62: Flash movie, uncompressed (FWS)
    {"sys", "4D5A9000030000000400xxxxFFFFxx00", "", false, false, false, 0},  // 63: system driver (MZ executable)
    {"tif", "49492A00", "", true, false, false, 0},  // 64: TIFF, little-endian
    {"tiff", "4D4D002A", "", true, false, false, 0},  // 65: TIFF, big-endian
    {"vbx", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", false, false, false, 0},  // 66: Visual Basic custom control (MZ executable)
    {"vsd", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 67: OLE compound file (Visio drawing)
    {"vxd", "4D5Axxxxxx0000000400xxxxFFFFxx00", "", false, false, false, 0},  // 68: virtual device driver (MZ executable)
    {"wav", "52494646xxxxxxxx57415645666D7420", "", true, false, false, 0},  // 69: RIFF WAVE with its fmt chunk first
    {"wiz", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 70: OLE compound file (Word wizard)
    {"wma", "3026B2758E66CF11", "", true, false, false, 0},  // 71: Windows Media audio (ASF header object)
    {"wmf", "D7CDC69A", "", true, true, false, 0},  // 72: placeable Windows metafile
    {"wri", "xxBE000000AB0000000000000000", "", true, false, false, 0},  // 73: Windows Write document
    {"xla", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 74: OLE compound file (Excel add-in)
    {"xls", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 75: OLE compound file (Excel 97-2003)
    {"xlsx", "504B030414000600", "2E786D6C504B050600000000xxxxxxxxxxxxxxxxxxxxxxxxxxxx", false, false, false, 0},  // 76: Office Open XML workbook (zip)
    {"xlt", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 77: OLE compound file (Excel template)
    {"xlw", "D0CF11E0A1B11AE1", "", false, false, false, 0},  // 78: OLE compound file (Excel workspace)
    {"zip", "504B0304", "", true, false, false, 0},  // 79: zip archive (local file header)
};

// Sector endings that, when the open JPEG has not reached its end marker yet, keep a start
// pattern in the next sector inside the file (the JPEG data ran across a sector boundary).
constexpr const char* kJpegDuplicateBegin[] = {"FFFF", "FF7F", "FEFF", "FE7F", "2C01"};

// Sub-patterns that tell apart the types sharing one start pattern. An empty pattern marks
// the fallback type; without one a candidate in which no sub-pattern was found is dropped.
struct TSameSignatureRow {
    const char* Ext;      // the entry whose start pattern is shared
    const char* SameExt;  // the type the file really is when Text is found
    const char* Text;     // ASCII text of the sub-pattern
    const char* TailHex;  // bytes that follow the text, as hexadecimal text
};
constexpr TSameSignatureRow kSameSignatures[] = {
    {"doc", "doc", "Microsoft Word", ""},
    {"doc", "xls", "Microsoft Excel", ""},
    {"doc", "ppt", "Microsoft PowerPoint", ""},
    {"docx", "docx", "word/_rels", ""},
    {"docx", "xlsx", "xl/_rels", ""},
    {"docx", "pptx", "ppt/slides/_rels", ""},
    {"odp", "odp", "mimetypeapplication/vnd.oasis.opendocument.presentation", "504B0304"},
    {"odp", "ods", "mimetypeapplication/vnd.oasis.opendocument.spreadsheet", "504B"},
    {"odp", "odt", "mimetypeapplication/vnd.oasis.opendocument.text", "504B"},
    {"odp", "zip", "", ""},
};

// One selectable file type of a list: group, extension as shown, caption or description.
struct TFileTypeRow {
    int32_t Group;
    const char* Ext;
    const char* Text;
};

// The short list (signature carving): captions as shown.
constexpr TFileTypeRow kShortFileTypes[] = {
    {0, "BZ", "Bzip UNIX Compressed File (*.bz)"},
    {0, "CAB", "Microsoft Cabinet File (*.cab)"},
    {0, "GZ", "Gzip Compressed Archive (*.gz)"},
    {0, "RAR", "WinRAR Compressed Archive (*.rar)"},
    {0, "ZIP", "Compressed Archive File (*.zip)"},
    {1, "MID", "MIDI-sequention sound (*.mid, *.midi)"},
    {1, "MP3", "MPEG Audio Stream, Layer 3 (*.mp3)"},
    {1, "WAV", "Waveform Audio (*.wav)"},
    {1, "WMA", "Windows Media Audio File (*.wma)"},
    {2, "MDB", "Microsoft Database (*.mdb)"},
    {2, "MNY", "Microsoft Money Data File (*.mny)"},
    {3, "CHM", "Compiled Help File (*.chm)"},
    {3, "DOC", "Microsoft Word 97-2003 Document (*.doc)"},
    {3, "DOCX", "Microsoft Word Document (*.docx)"},
    {3, "HLP", "Help File (*.hlp)"},
    {3, "ODP", "OpenDocument Presentation (*.odp)"},
    {3, "ODS", "OpenDocument Spreadsheet Document (*.ods)"},
    {3, "ODT", "OpenDocument Text Document (*.odt)"},
    {3, "PDF", "Adobe Portable Document Format (*.pdf)"},
    {3, "PPT", "Microsoft PowerPoint 97-2003 Presentation (*.ppt)"},
    {3, "PPTX", "Microsoft PowerPoint Presentation (*.pptx)"},
    {3, "RTF", "Rich Text Format File (*.rtf)"},
    {3, "WRI", "Windows Write Document (*.wri)"},
    {3, "XLS", "Microsoft Excel 97-2003 Worksheet (*.xls)"},
    {3, "XLSX", "Microsoft Excel Worksheet (*.xlsx)"},
    {4, "ANI", "Animation File (*.ani)"},
    {4, "BMP", "Windows OS/2 Bitmap Graphics (*.bmp)"},
    {4, "CRW", "Canon Raw Image Format (*.crw)"},
    {4, "CUR", "Cursor File (*.cur)"},
    {4, "GIF", "Graphic Interchange Format (*.gif)"},
    {4, "ICO", "Windows Icon (*.ico)"},
    {4, "JPG", "JPEG Image (*.jpe, *.jpeg, *.jpg, *.jfi, *.jfif, *.jif)"},
    {4, "PNG", "Portable Network Graphic (*.png)"},
    {4, "PSD", "Adobe Photoshop Document (*.psd)"},
    {4, "TIF", "Tagged Image Format File (*.tif)"},
    {4, "TIFF", "Tagged Image Format File (*.tiff)"},
    {4, "WMF", "Windows Metafile (*.wmf)"},
    {5, "ASF", "Advanced Streaming Format (*.asf)"},
    {5, "AVI", "Audio Video Interleave File (*.avi)"},
    {5, "MOV", "QuickTime Movie (*.mov)"},
    {5, "MPG", "MPEG 1 System Stream (*.mpg, *.mpeg)"},
};

// The full list (normal analysis): descriptions; the caption adds " (*.ext)".
constexpr TFileTypeRow kFullFileTypes[] = {
    {0, "7Z", "Compressed File"},
    {0, "ARJ", "Compressed Archive"},
    {0, "BKF", "Microsoft Windows Backup Archive"},
    {0, "BZ", "Bzip UNIX Compressed File"},
    {0, "BZ2", "Bzip UNIX Compressed File"},
    {0, "CAB", "Microsoft Cabinet File"},
    {0, "GZ", "Gzip Compressed Archive"},
    {0, "GZIP", "Gzip Compressed Archive"},
    {0, "JAR", "Java Archive"},
    {0, "LHA", "Compressed Archive File"},
    {0, "LZH", "Compressed Archive File"},
    {0, "RAR", "WinRAR Compressed Archive"},
    {0, "TAR", "Tape Archive File"},
    {0, "TBZ", "BZIP2 Compressed TAR"},
    {0, "TGZ", "UNIX Tar File Gzipped"},
    {0, "Z", "UNIX Compressed Archive File"},
    {0, "ZIP", "Compressed Archive File"},
    {1, "AIF", "Audio Interchange File"},
    {1, "AIFC", "Audio Interchange File"},
    {1, "AIFF", "Audio Interchange File"},
    {1, "ASX", "Advanced Stream Redirector File"},
    {1, "AU", "AU Audio File"},
    {1, "M3U", "MP3 Playlist File"},
    {1, "M4A", "MPEG-4 Audio Layer"},
    {1, "MID", "MIDI-sequention sound"},
    {1, "MIDI", "MIDI-sequention sound"},
    {1, "MP1", "MPEG Audio Stream, Layer 1"},
    {1, "MP2", "MPEG Audio Stream, Layer 2"},
    {1, "MP3", "MPEG Audio Stream, Layer 3"},
    {1, "WAV", "Waveform Audio"},
    {1, "WMA", "Windows Media Audio File"},
    {2, "DB", "Thumbnail Database"},
    {2, "MDB", "Microsoft Database"},
    {2, "MDF", "Master Database File"},
    {2, "MNY", "Microsoft Money Data File"},
    {3, "3DS", "3D Studio Max Scene"},
    {3, "AI", "Adobe Illustrator"},
    {3, "CDR", "Corel Draw Graphic"},
    {3, "CHM", "Compiled Help File"},
    {3, "CSS", "Cascading Style Sheet Document"},
    {3, "CSV", "Microsoft Excel Comma-Separated Variables File"},
    {3, "DOC", "Microsoft Word 97-2003 Document"},
    {3, "DOCX", "Microsoft Word Document"},
    {3, "DWG", "AutoCAD Drawing"},
    {3, "HLP", "Help File"},
    {3, "HTM", "Hypertext Markup Language"},
    {3, "HTML", "Hypertext Markup Language"},
    {3, "MPP", "Microsoft Project File"},
    {3, "ODP", "OpenDocument Presentation"},
    {3, "ODS", "OpenDocument Spreadsheet Document"},
    {3, "ODT", "OpenDocument Text Document"},
    {3, "PDF", "Adobe Portable Document Format"},
    {3, "P65", "Adobe PageMaker 6.5 Document"},
    {3, "PMD", "Adobe PageMaker Document"},
    {3, "PPT", "Microsoft PowerPoint 97-2003 Presentation"},
    {3, "PPTX", "Microsoft PowerPoint Presentation"},
    {3, "PUB", "Microsoft Publisher Document"},
    {3, "QXD", "QuarkXpress Document"},
    {3, "RTF", "Rich Text Format File"},
    {3, "TXT", "Text File"},
    {3, "VDX", "Microsoft Vector Graphic File"},
    {3, "VSD", "Microsoft Visio Drawing"},
    {3, "WPD", "WordPerfect Document"},
    {3, "WRI", "Windows Write Document"},
    {3, "XLS", "Microsoft Excel 97-2003 Worksheet"},
    {3, "XLSX", "Microsoft Excel Worksheet"},
    {3, "XML", "Extensible Markup Language File"},
    {4, "032", "Apple II RAW Image File"},
    {4, "2BP", "Pocket PC Bitmap"},
    {4, "ANI", "Animation File"},
    {4, "BAY", "Kodak/Roper Bayer Picture Sequence"},
    {4, "BMP", "Windows OS/2 Bitmap Graphics"},
    {4, "BW", "Raw Black and White Bitmap"},
    {4, "CEL", "Autodesk Graphic"},
    {4, "CR2", "Canon Raw Image Format"},
    {4, "CRW", "Canon Raw Image Format"},
    {4, "CS1", "1-Shot RAW Image"},
    {4, "CUR", "Cursor File"},
    {4, "CUT", "Cue Points and Marker Information"},
    {4, "DCR", "Kodak Raw Image File"},
    {4, "DIB", "Device-Independent Bitmap Graphic"},
    {4, "DNG", "Adobe Digital Negative Format"},
    {4, "EMF", "Enhanced Windows Metafile Format"},
    {4, "FAX", "Fax Image File"},
    {4, "GIF", "Graphic Interchange Format"},
    {4, "ICB", "Targa Bitmap"},
    {4, "ICL", "Icon Library File"},
    {4, "ICO", "Windows Icon"},
    {4, "JFI", "JIFF Image"},
    {4, "JFIF", "JIFF Image"},
    {4, "JIF", "JIFF Image"},
    {4, "JP2", "JPEG-2000 JP2 File"},
    {4, "JPC", "Japan Picture Format"},
    {4, "JPE", "JPEG Image"},
    {4, "JPEG", "JPEG Image"},
    {4, "JPG", "JPEG Image"},
    {4, "NEF", "Nikon Raw Image File"},
    {4, "MRW", "Minolta Raw Image File"},
    {4, "ORF", "Olympus Raw Image File"},
    {4, "PAL", "Compressed File"},
    {4, "PBM", "Portable Bitmap Graphic"},
    {4, "PCD", "Kodak Photo-CD Image"},
    {4, "PCX", "Bitmap Graphic File"},
    {4, "PDD", "Adobe PhotoDeluxe Image"},
    {4, "PEF", "Pentax RAW Bitmap Graphic"},
    {4, "PGM", "Portable Graymap Graphic"},
    {4, "PIC", "IBM Picture Bitmap"},
    {4, "PICT", "Macintosh PICT Drawing"},
    {4, "PIX", "PIX Bitmap"},
    {4, "PNG", "Portable Network Graphic"},
    {4, "PPM", "Portable Pixelmap Graphic"},
    {4, "PSD", "Adobe Photoshop Document"},
    {4, "PSP", "Corel Paint Shop Image"},
    {4, "RAF", "Fuji CCD-RAW Graphic File"},
    {4, "RAW", "RAW Image File"},
    {4, "RGB", "RGB Bitmap"},
    {4, "RGBA", "Silicon Graphics RGB"},
    {4, "RLA", "Advanced Visualizer File"},
    {4, "RLE", "Run Length Encoded Bitmap"},
    {4, "SGI", "IRIS Graphic File"},
    {4, "TGA", "Truevision Targa Graphic"},
    {4, "TIF", "Tagged Image Format File"},
    {4, "TIFF", "Tagged Image Format File"},
    {4, "VST", "Targa Bitmap"},
    {4, "X3F", "Sigma RAW Picture File"},
    {4, "WMF", "Windows Metafile"},
    {5, "3G2", "Multimedia Video File"},
    {5, "3GP", "Multimedia Video File"},
    {5, "3GP2", "Multimedia Video File"},
    {5, "3GPP", "Multimedia Video File"},
    {5, "ASF", "Advanced Streaming Format"},
    {5, "AVI", "Audio Video Interleave File"},
    {5, "DIVX", "DIVX Movie File"},
    {5, "FLV", "Flash Video File"},
    {5, "HDMOV", "HD Movie File"},
    {5, "M2TS", "MPEG-2 Transport Stream File"},
    {5, "MKV", "Matroska Video Stream"},
    {5, "MOV", "QuickTime Movie"},
    {5, "MP4", "MPEG-4 Video File"},
    {5, "MPE", "MPEG Movie Clip"},
    {5, "MPEG", "MPEG 1 System Stream"},
    {5, "MPG", "MPEG 1 System Stream"},
    {5, "OGM", "Compressed Video File"},
    {5, "OGV", "Ogg Video Profile"},
    {5, "QT", "QuickTime File"},
    {5, "WMV", "Windows Media Video File"},
    {6, "DRV", "Device Driver"},
    {6, "EML", "Microsoft Outlook Express Electronic Mail"},
    {6, "INI", "Configuration File"},
    {6, "ISO", "ISO-9660 CD Disc Image"},
    {6, "MSI", "Windows Installer File"},
    {6, "PFM", "Printer Font Metrics"},
    {6, "RC", "Resource File"},
    {6, "TTF", "TrueType Font"},
};

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string AsciiToHex(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "." + ext lower-cased; an ext that already carries its dot keeps one dot.
std::string DottedLower(const std::string& ext) {
    std::string e = Lower(Trim(ext));
    return !e.empty() && e[0] == '.' ? e : "." + e;
}

}  // namespace

TFileSignatures FileSignatures;

TFileSignatures::TFileSignatures() {
    FillSignatures();
    FillFullFileTypeGroups();
    FillFullFileTypes();
    FillShortFileTypeGroups();
    FillShortFileTypes();
    BuildIndex();
}

TFileSignatures::~TFileSignatures() {
    Signatures.clear();
    FullFileTypes.clear();
    FullFileTypeGroups.clear();
    ShortFileTypes.clear();
    ShortFileTypeGroups.clear();
}

TPattern TFileSignatures::HexToPattern(const std::string& text) {
    std::string t = text;
    for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
    TPattern p;
    p.reserve(t.size() / 2);
    for (size_t i = 0; i + 1 < t.size(); i += 2) {
        if (t[i] == 'X' || t[i + 1] == 'X') {
            p.push_back(-1);
            continue;
        }
        const int hi = HexDigit(t[i]);
        const int lo = HexDigit(t[i + 1]);
        if (hi < 0 || lo < 0) return {};
        p.push_back(int16_t(hi * 16 + lo));
    }
    return p;
}

int TFileSignatures::AddSignature(const std::string& ext, const std::string& header, const std::string& footer) {
    try {
        TSignature s;
        s.Ext = "." + Lower(ext);
        s.Data = HexToPattern(header);
        s.EndData = footer.empty() ? TPattern{} : HexToPattern(footer);
        Signatures.push_back(std::move(s));
        return int(Signatures.size()) - 1;
    } catch (...) {
        NoteCaughtException("file signature " + ext);
        return -1;
    }
}

void TFileSignatures::SetCanDeepSearch(const std::string& ext) {
    const std::string e = "." + Lower(ext);
    for (TSignature& s : Signatures)
        if (s.Ext == e) s.CanDeepSearch = true;
}

void TFileSignatures::SetCanTruncate(const std::string& ext) {
    const std::string e = "." + Lower(ext);
    for (TSignature& s : Signatures)
        if (s.Ext == e) s.CanTruncate = true;
}

void TFileSignatures::SetCanSplitIfLastByteNotNil(const std::string& ext) {
    const std::string e = "." + Lower(ext);
    for (TSignature& s : Signatures)
        if (s.Ext == e) s.CanSplitIfLastByteNotNil = true;
}

void TFileSignatures::SetMinSize(const std::string& ext, int64_t value) {
    const std::string e = "." + Lower(ext);
    for (TSignature& s : Signatures)
        if (s.Ext == e) s.MinSize = value;
}

void TFileSignatures::AddDuplicateBeginData(const std::string& ext, const std::string& patternText) {
    try {
        if (patternText.size() < 2) return;
        const int i = FindSignature(ext);
        if (i < 0) return;
        Signatures[size_t(i)].DuplicateBeginData.push_back(HexToPattern(patternText));
    } catch (...) {
        NoteCaughtException("file signature " + ext);
    }
}

void TFileSignatures::AddSameSignature(const std::string& ext, const std::string& sameExt,
                                       const std::string& patternText) {
    try {
        const int i = FindSignature(ext);
        if (i < 0) return;
        Signatures[size_t(i)].SameSignatures.push_back(TSameSignature{"." + Lower(sameExt), HexToPattern(patternText)});
    } catch (...) {
        NoteCaughtException("file signature " + ext);
    }
}

void TFileSignatures::AddFileType(TMasterFileTypes& fileTypes, int32_t group, const std::string& ext,
                                  const std::string& caption) {
    try {
        fileTypes.push_back(TMasterFileType{"." + Trim(ext), Trim(caption), group});
    } catch (...) {
        NoteCaughtException("file type " + ext);
    }
}

void TFileSignatures::AddFileTypeGroup(std::vector<int32_t>& groups, int32_t languageID) {
    try {
        groups.push_back(languageID);
    } catch (...) {
        NoteCaughtException("file type group " + std::to_string(languageID));
    }
}

void TFileSignatures::FillSignatures() {
    Signatures.clear();
    for (const TSignatureRow& r : kCatalogue) {
        const int i = AddSignature(r.Ext, r.Header, r.Footer);
        if (i < 0) continue;
        if (r.CanDeepSearch) SetCanDeepSearch(r.Ext);
        if (r.CanTruncate) SetCanTruncate(r.Ext);
        if (r.CanSplitIfLastByteNotNil) SetCanSplitIfLastByteNotNil(r.Ext);
        if (r.MinSize > 0) SetMinSize(r.Ext, r.MinSize);
    }
    for (const char* p : kJpegDuplicateBegin) AddDuplicateBeginData("jpg", p);
    for (const TSameSignatureRow& r : kSameSignatures)
        AddSameSignature(r.Ext, r.SameExt, AsciiToHex(r.Text) + r.TailHex);
}

void TFileSignatures::FillFullFileTypeGroups() {
    FullFileTypeGroups.clear();
    for (int32_t id = 5; id <= 11; ++id) AddFileTypeGroup(FullFileTypeGroups, id);
}

void TFileSignatures::FillFullFileTypes() {
    FullFileTypes.clear();
    for (const TFileTypeRow& r : kFullFileTypes)
        AddFileType(FullFileTypes, r.Group, r.Ext, std::string(r.Text) + " (*." + Lower(r.Ext) + ")");
}

void TFileSignatures::FillShortFileTypeGroups() {
    ShortFileTypeGroups.clear();
    for (int32_t id = 5; id <= 10; ++id) AddFileTypeGroup(ShortFileTypeGroups, id);
}

void TFileSignatures::FillShortFileTypes() {
    ShortFileTypes.clear();
    for (const TFileTypeRow& r : kShortFileTypes) AddFileType(ShortFileTypes, r.Group, r.Ext, r.Text);
}

int TFileSignatures::FindSignature(const std::string& ext) {
    const std::string e = DottedLower(ext);
    for (size_t i = 0; i < Signatures.size(); ++i)
        if (Signatures[i].Ext == e) return int(i);
    return -1;
}

bool TFileSignatures::PatternMatches(const TPattern& pattern, std::span<const uint8_t> data) {
    if (pattern.empty() || data.size() < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] >= 0 && data[i] != uint8_t(pattern[i])) return false;
    return true;
}

bool TFileSignatures::HasSignatureAtStart(const std::string& ext, std::span<const uint8_t> data) {
    const int i = FindSignature(ext);
    return i >= 0 && PatternMatches(Signatures[size_t(i)].Data, data);
}

bool TFileSignatures::SignatureOf(const std::string& ext, std::vector<int16_t>& Data) {
    Data.clear();
    const int i = FindSignature(ext);
    if (i < 0) return false;
    Data = Signatures[size_t(i)].Data;
    return true;
}

void TFileSignatures::BuildIndex() {
    Anchors.clear();
    AlwaysCandidates = {};
    const size_t n = std::min(Signatures.size(), kMaskWords * 64);
    for (size_t i = 0; i < n; ++i) {
        const TPattern& p = Signatures[i].Data;
        auto fixed = std::find_if(p.begin(), p.end(), [](int16_t v) { return v >= 0; });
        if (fixed == p.end() || size_t(fixed - p.begin()) >= kSectorBytes) {
            // No fixed byte within a sector: a candidate everywhere (the full compare decides).
            AlwaysCandidates.Words[i / 64] |= uint64_t(1) << (i % 64);
            continue;
        }
        const size_t offset = size_t(fixed - p.begin());
        auto a = std::find_if(Anchors.begin(), Anchors.end(), [&](const TAnchor& x) { return x.Offset == offset; });
        if (a == Anchors.end()) {
            Anchors.push_back(TAnchor{});
            a = Anchors.end() - 1;
            a->Offset = offset;
        }
        const uint8_t v = uint8_t(*fixed);
        a->ByByte[v].Words[i / 64] |= uint64_t(1) << (i % 64);
        a->Present[v >> 6] |= uint64_t(1) << (v & 63);
    }
    std::sort(Anchors.begin(), Anchors.end(), [](const TAnchor& x, const TAnchor& y) { return x.Offset < y.Offset; });
}
