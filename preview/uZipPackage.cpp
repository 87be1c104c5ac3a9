/*
 * Opens a zip archive over bytes in memory with libzip and inflates its entries block by block.
 * Every lookup goes through Locate, whose -1 also covers an archive that did not open. Read is
 * Stream with a sink that appends, so the checks of size, encryption and damage are made in
 * Stream. Both draw on FBudget, which is never refilled: reading an entry twice charges it twice.
 */
#include "preview/uZipPackage.h"

#include <zip.h>

#include <algorithm>

TZipPackage::TZipPackage(QByteArray Bytes, int64_t MaxEntrySize, int64_t MaxTotalSize, bool IgnoreCase)
    : FBytes(std::move(Bytes)), FMaxEntrySize(MaxEntrySize), FBudget(MaxTotalSize), FIgnoreCase(IgnoreCase) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer's ownership here: libzip reads FBytes in place, so it must stay
    // unchanged until the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(FBytes.constData(), zip_uint64_t(FBytes.size()), 0, &error);
    if (source) {
        FZip = zip_open_from_source(source, ZIP_RDONLY, &error);
        // A successful open takes over the source; only after a failed one is it still ours to
        // free.
        if (!FZip) zip_source_free(source);
    }
    zip_error_fini(&error);
}

TZipPackage::~TZipPackage() {
    if (FZip) zip_discard(FZip);
}

int64_t TZipPackage::Locate(const QString& Name) const {
    if (!FZip) return -1;
    return zip_name_locate(FZip, Name.toUtf8().constData(), FIgnoreCase ? ZIP_FL_NOCASE : 0);
}

bool TZipPackage::Has(const QString& Name) const { return Locate(Name) >= 0; }

bool TZipPackage::Stream(const QString& Name, const std::function<bool(const QByteArray&)>& Sink, TZipFault& Fault) {
    auto refuse = [&Fault](TZipFault Why) {
        Fault = Why;
        return false;
    };
    Fault = zfNone;
    const int64_t index = Locate(Name);
    if (index < 0) return refuse(zfMissing);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(FZip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return refuse(zfDamaged);
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return refuse(zfEncrypted);
    // The declared size first: a huge claim is refused before anything is inflated.
    if (st.size > zip_uint64_t(FMaxEntrySize) || st.size > zip_uint64_t(std::max<int64_t>(FBudget, 0)))
        return refuse(zfTooLarge);
    zip_file_t* f = zip_fopen_index(FZip, zip_uint64_t(index), 0);
    if (!f) return refuse(zfDamaged);
    const int64_t declared = int64_t(st.size);
    QByteArray block(64 * 1024, Qt::Uninitialized);
    int64_t have = 0;
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(f, block.data(), zip_uint64_t(block.size()));
        if (n < 0) {
            ok = refuse(zfDamaged);
            break;
        }
        if (n == 0) {
            // An entry declaring 100000 bytes arrives as, say, 65536 and 34464, then 0; an end
            // before the declared size counts as damage.
            if (have < declared) ok = refuse(zfDamaged);
            break;
        }
        have += n;
        // Charged before the check below, so a refused block counts too.
        FBudget -= n;
        // Then the real size: an entry that inflates past its claim is refused at the claim.
        if (have > declared) {
            ok = refuse(zfTooLarge);
            break;
        }
        // Sink gets its own copy, as block is reused. Earlier blocks may precede a fault, so a
        // false result voids them.
        if (!Sink(QByteArray(block.constData(), qsizetype(n)))) {
            ok = false;
            break;
        }
    }
    zip_fclose(f);
    return ok;
}

bool TZipPackage::Read(const QString& Name, QByteArray& Out, TZipFault& Fault) {
    Out.clear();
    // Room for what the entry declares, when that is within the caps (the read refuses the rest).
    zip_stat_t st;
    zip_stat_init(&st);
    const int64_t index = Locate(Name);
    if (index >= 0 && zip_stat_index(FZip, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size <= zip_uint64_t(FMaxEntrySize) && st.size <= zip_uint64_t(std::max<int64_t>(FBudget, 0)))
        Out.reserve(qsizetype(st.size));
    const bool ok = Stream(Name, [&Out](const QByteArray& Block) {
        Out += Block;
        return true;
    }, Fault);
    if (!ok) {
        Out.clear();
        Out.squeeze();
    }
    return ok;
}
