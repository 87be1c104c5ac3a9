// The stream interfaces through which outside libraries read a found file: each one reads a
// TPreviewSource and nothing else, so no found byte is ever written to a temporary file.
//
//   TPreviewSourceDevice  a read-only, random-access QIODevice (Qt's image readers, poppler);
//   OpenPreviewArchive    libarchive's read, seek and skip callbacks;
//   TPreviewMemFile       the bytes in an anonymous memory file (memfd), sealed against
//                         writing, for a library that only opens a path or for the
//                         decoding helper (camera RAW photos, uRAW.h).
//
// All of them keep the source's rules: a position past the end reads as end-of-file, a
// negative position is refused, and an aborted or failed read is an error, never zeros.
#pragma once

#include <QIODevice>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "preview/uPreviewSource.h"

struct archive;

class TPreviewSourceDevice : public QIODevice {
    Q_OBJECT
public:
    // Opened read-only on Source, which must outlive the device.
    explicit TPreviewSourceDevice(TPreviewSource& Source, QObject* Parent = nullptr);
    bool isSequential() const override { return false; }
    qint64 size() const override { return FSource.Size(); }
    bool seek(qint64 Pos) override;

protected:
    qint64 readData(char* Data, qint64 MaxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TPreviewSource& FSource;
};

// Gives the archive reader A its input from Source (which must outlive the reading) through
// the read, seek and skip callbacks, and opens it: libarchive's status (ARCHIVE_OK on
// success). Formats that jump about (zip's central directory, 7z) use the seek callback.
int OpenPreviewArchive(archive* A, TPreviewSource& Source);

class TPreviewMemFile {
public:
    TPreviewMemFile() = default;
    ~TPreviewMemFile();
    TPreviewMemFile(const TPreviewMemFile&) = delete;
    TPreviewMemFile& operator=(const TPreviewMemFile&) = delete;

    // Copies the whole of Source into a new memory file and seals it; false (nothing kept)
    // for a file above MaxSize bytes, a failed or aborted read, or no memfd support. Between,
    // when given, is called after each block copied (a quarter megabyte) and answers true to stop.
    bool Open(TPreviewSource& Source, int64_t MaxSize, const std::function<bool()>& Between = {});
    void Close();
    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    int64_t Size() const { return FSize; }
    // A hash of the bytes, made while they were copied.
    size_t BytesKey() const { return FKey; }
    // The name under which this process opens the memory file ("/proc/self/fd/N").
    std::string Path() const;

private:
    int FFd = -1;
    int64_t FSize = 0;
    size_t FKey = 0;
};
