/*
 * Lets libraries that expect a Qt device, an archive reader or a file descriptor read a
 * TPreviewSource. The device and the libarchive callbacks read on demand: the device asks the
 * source at its own pos(), while the callbacks share a TArchiveInput whose Position is moved by
 * reading, seeking and skipping alike. The memory file instead copies the source once, block by
 * block, hashing the bytes on the way and sealing the result.
 */
#include "preview/uPreviewStreams.h"

#include <archive.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

// ---------------------------------------------------------------------------
// QIODevice

TPreviewSourceDevice::TPreviewSourceDevice(TPreviewSource& Source, QObject* Parent) : QIODevice(Parent), FSource(Source) {
    // Unbuffered: every read asks the source at pos(), which keeps its own window.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool TPreviewSourceDevice::seek(qint64 Pos) {
    if (Pos < 0) return false;
    return QIODevice::seek(Pos);
}

qint64 TPreviewSourceDevice::readData(char* Data, qint64 MaxSize) {
    const qint64 n = FSource.ReadAt(pos(), Data, MaxSize);
    return n < 0 ? -1 : n;
}

// ---------------------------------------------------------------------------
// libarchive

namespace {

constexpr int64_t ArchiveBlock = 64 * 1024;

struct TArchiveInput {
    TPreviewSource* Source = nullptr;
    int64_t Position = 0;
    std::vector<uint8_t> Block;
};

la_ssize_t ArchiveRead(archive* A, void* Data, const void** Buffer) {
    auto* in = static_cast<TArchiveInput*>(Data);
    // The bytes land in a block the input owns, because libarchive goes on using the returned
    // pointer until its next read.
    const int64_t n = in->Source->ReadAt(in->Position, in->Block.data(), int64_t(in->Block.size()));
    if (n < 0) {
        archive_set_error(A, EIO, "The found file could not be read");
        return -1;
    }
    *Buffer = in->Block.data();
    in->Position += n;
    // Zero tells libarchive that the input has ended.
    return la_ssize_t(n);
}

la_int64_t ArchiveSeek(archive* A, void* Data, la_int64_t Offset, int Whence) {
    auto* in = static_cast<TArchiveInput*>(Data);
    // With a source of 1000 bytes, SEEK_END and an offset of -22 give position 978.
    int64_t to = Offset;
    if (Whence == SEEK_CUR) to = in->Position + Offset;
    else if (Whence == SEEK_END) to = in->Source->Size() + Offset;
    if (to < 0) {
        archive_set_error(A, EINVAL, "Seek before the start of the found file");
        return ARCHIVE_FATAL;
    }
    in->Position = to;
    return to;
}

la_int64_t ArchiveSkip(archive*, void* Data, la_int64_t Request) {
    auto* in = static_cast<TArchiveInput*>(Data);
    if (Request <= 0) return 0;
    // Skipping never passes the end: libarchive then reads end-of-file.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(Request, in->Source->Size() - in->Position));
    // At position 900 of 1000 a request for 500 skips 100; at position 1200 it skips 0 instead of
    // moving back.
    in->Position += n;
    return n;
}

int ArchiveClose(archive*, void* Data) {
    delete static_cast<TArchiveInput*>(Data);
    return ARCHIVE_OK;
}

}  // namespace

int OpenPreviewArchive(archive* A, TPreviewSource& Source) {
    if (!A) return ARCHIVE_FATAL;
    auto* in = new TArchiveInput;
    in->Source = &Source;
    // The block's size is also the amount each read asks for, so it must be set before the archive
    // is opened.
    in->Block.resize(size_t(ArchiveBlock));
    archive_read_set_callback_data(A, in);
    archive_read_set_read_callback(A, ArchiveRead);
    archive_read_set_seek_callback(A, ArchiveSeek);
    archive_read_set_skip_callback(A, ArchiveSkip);
    archive_read_set_close_callback(A, ArchiveClose);
    // libarchive calls the close callback, which frees the input, when the reader is closed
    // or freed, whatever open1 answers.
    return archive_read_open1(A);
}

// ---------------------------------------------------------------------------
// memfd

TPreviewMemFile::~TPreviewMemFile() { Close(); }

void TPreviewMemFile::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FSize = 0;
    FKey = 0;
}

std::string TPreviewMemFile::Path() const { return FFd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(FFd); }

bool TPreviewMemFile::Open(TPreviewSource& Source, int64_t MaxSize, const std::function<bool()>& Between) {
    Close();
    size_t key = 0;
    const int64_t size = Source.Size();
    // A MaxSize of zero or less sets no limit.
    if (size < 0 || (MaxSize > 0 && size > MaxSize)) return false;
    // Without MFD_ALLOW_SEALING the F_ADD_SEALS call below would be refused.
    const int fd = ::memfd_create("found-file", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return false;
    // Blocks of a quarter megabyte, the windows in which a source reads the engine: Between
    // comes after each engine read.
    std::vector<uint8_t> block(256 * 1024);
    int64_t at = 0;
    bool ok = true;
    while (ok && at < size) {
        // An end of file before size bytes have come counts as a failure, so a short copy is never
        // kept.
        const int64_t n = Source.ReadAt(at, block.data(), std::min<int64_t>(int64_t(block.size()), size - at));
        if (n <= 0) {
            ok = false;
            break;
        }
        // pwrite may take only part of the block, hence the loop. It also leaves the descriptor's
        // offset at 0, so a reader of Fd() starts at the first byte.
        for (int64_t w = 0; w < n;) {
            const ssize_t put = ::pwrite(fd, block.data() + w, size_t(n - w), off_t(at + w));
            if (put <= 0) {
                if (put < 0 && errno == EINTR) continue;
                ok = false;
                break;
            }
            w += put;
        }
        // The multiplication makes the order of the blocks count. std::hash only promises equal
        // results within one run of the program, so the key is not one to store.
        key = key * 1000003u ^ std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(block.data()), size_t(n)));
        at += n;
        if (ok && Between && Between()) ok = false;
    }
    // The library gets the bytes as they were found: no one may change or grow them.
    if (ok) ok = ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    if (!ok) {
        ::close(fd);
        return false;
    }
    // The members are set only after sealing; on each earlier return the object stays closed, as
    // Close() left it.
    FFd = fd;
    FSize = size;
    FKey = key;
    return true;
}
