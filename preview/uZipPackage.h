// One zip package read from memory (a docx, an OpenDocument file, a workbook), entry by
// entry under two caps. Found packages are hostile: an entry is refused when its declared
// size is over the entry cap or over what is left of the package cap, before anything is
// inflated, and again while it inflates when it gives more than it declared. Encrypted
// entries are refused too: no package of these kinds has one.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

struct zip;

enum TZipFault { zfNone, zfMissing, zfDamaged, zfTooLarge, zfEncrypted };

class TZipPackage {
public:
    // The package keeps (a shared reference to) Bytes while it is open. IgnoreCase finds
    // entry names whatever their case.
    TZipPackage(QByteArray Bytes, int64_t MaxEntrySize, int64_t MaxTotalSize, bool IgnoreCase = false);
    ~TZipPackage();
    TZipPackage(const TZipPackage&) = delete;
    TZipPackage& operator=(const TZipPackage&) = delete;

    bool IsOpen() const { return FZip != nullptr; }
    bool Has(const QString& Name) const;
    // Hands the entry Name to Sink in blocks of at most 64 KiB. False when it is missing,
    // encrypted, damaged or over a cap (Fault tells which) or when Sink answered false
    // (Fault stays zfNone).
    bool Stream(const QString& Name, const std::function<bool(const QByteArray&)>& Sink, TZipFault& Fault);
    // The whole entry; on failure Out is empty.
    bool Read(const QString& Name, QByteArray& Out, TZipFault& Fault);

private:
    int64_t Locate(const QString& Name) const;

    QByteArray FBytes;
    zip* FZip = nullptr;
    int64_t FMaxEntrySize;
    int64_t FBudget;  // what is left of the package cap
    bool FIgnoreCase;
};
