// Shared by the wizard tests: a FAT fixture image analysed as drive 0, found entries named by
// their paths, hand-made entries added to the found-file list, a look at what a saving
// wrote, and destinations that cannot be written for a real cause.
#pragma once

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/uOutputNames.h"
#include "common/uViewWork.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/fat_fixture.h"

namespace wiztest {

inline std::string SourceDir() {
    const char* s = std::getenv("DAVENSIL_SOURCE_DIR");
    return s ? s : DAVENSIL_SOURCE_DIR;
}

inline bool HaveFatTools() {
    return !QStandardPaths::findExecutable("mkfs.fat").isEmpty() &&
           !QStandardPaths::findExecutable("mcopy").isEmpty() &&
           !QStandardPaths::findExecutable("mdeltree").isEmpty();
}

struct ManifestLine {
    bool Folder = false;
    bool Deleted = false;
    bool Reused = false;
    int64_t Size = 0;
    int64_t MTime = -1;
    QString Path;
    QString Source;
};

// Makes DIR/KIND.img with make_fat_images.sh; false when the script failed.
inline bool MakeFatImage(const QString& dir, const QString& kind, std::vector<ManifestLine>& manifest) {
    setenv("TZ", "UTC", 1);
    tzset();
    if (fixtures::MakeFatImages(dir.toStdString(), kind.toStdString()) != 0) return false;
    QFile f(dir + "/" + kind + ".manifest");
    if (!f.open(QIODevice::ReadOnly)) return false;
    manifest.clear();
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QStringList col = QString::fromUtf8(raw).split('\t');
        if (col.size() < 7) continue;
        ManifestLine m;
        m.Folder = col[0] == "D";
        m.Deleted = col[1] == "X";
        m.Reused = col[2] == "1";
        m.Size = col[3].toLongLong();
        m.MTime = col[4] == "-" ? -1 : col[4].toLongLong();
        m.Path = col[5];
        m.Source = col[6];
        manifest.push_back(m);
    }
    return true;
}

// A folder on NTFS, whose names may not hold the characters Windows refuses: a small NTFS
// image made with mkntfs and mounted through ntfs-3g below Dir, where the machine allows it
// (the tools, /dev/fuse and the right to mount); unmounted when it goes.
class TNtfsFolder {
public:
    explicit TNtfsFolder(const QString& Dir) : FMount(Dir + "/ntfs-mount") {
        if (QStandardPaths::findExecutable("mkntfs").isEmpty() || QStandardPaths::findExecutable("ntfs-3g").isEmpty() ||
            !QFileInfo::exists("/dev/fuse"))
            return;
        const QString img = Dir + "/ntfs-folder.img";
        QFile f(img);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(16) << 20)) return;
        f.close();
        QDir().mkpath(FMount);
        if (!Tool("mkntfs", {"-F", "-Q", "-q", img}) || !Tool("ntfs-3g", {img, FMount})) return;
        FMounted = true;
    }
    ~TNtfsFolder() {
        if (FMounted && !Tool("fusermount", {"-u", FMount})) Tool("umount", {FMount});
    }
    bool Ok() const { return FMounted; }
    QString Path() const { return FMount; }

private:
    static bool Tool(const QString& name, const QStringList& args) {
        QProcess p;
        p.start(name, args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString FMount;
    bool FMounted = false;
};

// What a saving with folders writes of the whole fat32 fixture (into a folder, or into an image
// read back): every entry below the output folder, and each file's place there with the found
// path it came from. Names the destination refuses are repaired ("?" becomes "_"): an image's,
// or a folder's whose file system follows Rule Windows; a folder's that takes "?" keeps them.
inline QStringList Fat32SavedTree(TNameRule Rule = TNameRule::Windows) {
    const bool keep = Rule == TNameRule::Posix;
    return {"DOCS", "DOCS/NESTED", "DOCS/NESTED/deep file.dat", "DOCS/NESTED/gone deep.jpg",
            "DOCS/Report 2024 final.bin", "Fragmented existing.bin", "Holiday photo 2023.jpg",
            "Long file name with spaces.txt", "Old folder", keep ? "Old folder/?UB" : "Old folder/_UB",
            keep ? "Old folder/?UB/?.doc" : "Old folder/_UB/_.doc",
            "Old folder/inner one.txt", "README.txt", "Ünïcödé – naïve.txt"};
}
inline const std::vector<std::pair<const char*, const char*>>& Fat32SavedFiles(TNameRule Rule = TNameRule::Windows) {
    static const std::vector<std::pair<const char*, const char*>> files = {
        {"DOCS/NESTED/deep file.dat", "/DOCS/NESTED/deep file.dat"},
        {"DOCS/NESTED/gone deep.jpg", "/DOCS/NESTED/gone deep.jpg"},
        {"DOCS/Report 2024 final.bin", "/DOCS/Report 2024 final.bin"},
        {"Fragmented existing.bin", "/Fragmented existing.bin"},
        {"Holiday photo 2023.jpg", "/Holiday photo 2023.jpg"},
        {"Long file name with spaces.txt", "/Long file name with spaces.txt"},
        {"Old folder/inner one.txt", "/Old folder/inner one.txt"},
        {"Old folder/_UB/_.doc", "/Old folder/?UB/?.doc"},
        {"README.txt", "/README.txt"},
        {"Ünïcödé – naïve.txt", "/Ünïcödé – naïve.txt"}};
    static const std::vector<std::pair<const char*, const char*>> kept = [] {
        auto k = files;
        for (auto& f : k)
            if (std::string(f.first) == "Old folder/_UB/_.doc") f.first = "Old folder/?UB/?.doc";
        return k;
    }();
    return Rule == TNameRule::Posix ? kept : files;
}

// Drive 0 becomes the image, analysed; the found-file list holds its entries only.
inline int MountAndAnalyse(const std::string& image) {
    Drives.Clear();
    Drives.Current = -1;
    Files.List.clear();
    Files.FoundCount = 0;
    TDriveInfo d;
    d.Drive = image;
    d.DriveLetter = "img";
    d.Caption = "img";
    d.DriveType = dtPartitionImage;
    const int n = Drives.Add(d, false);
    IsAnalysing = true;
    {
        // Stands for the analysis the user ran from the window.
        const TUserCommand command;
        FAT.AnalyseSystem(n);
    }
    IsAnalysing = false;
    Drives.Current = n;
    return n;
}

// "/A/B/name" of a found entry ("" when its parents do not reach the root).
using fattest::PathOf;

// File number of the found entry at a path; -1 when none.
inline int FindEntry(const std::string& path) {
    for (int k = 0; k < Files.Count(); ++k)
        if (PathOf(k) == path) return k;
    return -1;
}

// Adds a hand-made entry under ParentCluster (indexed like an analysed one); its number.
inline int AddEntry(const TFileInfo& info, int64_t parentCluster) {
    return Files.Add(info, parentCluster, false);
}

// Removes the entries from number First on.
inline void RemoveEntriesFrom(size_t First) {
    if (First < Files.List.size()) Files.DeleteFiles(int(Files.List.size() - First), int(First));
}

// A block-device node at NodePath for the device that holds Folder (as the device a disk or
// partition drive reads); false when it cannot be made (mknod needs root).
inline bool MakeBlockNodeOf(const QString& Folder, const QString& NodePath) {
    struct stat st;
    if (::stat(Folder.toLocal8Bit().constData(), &st) != 0) return false;
    ::unlink(NodePath.toLocal8Bit().constData());
    return ::mknod(NodePath.toLocal8Bit().constData(), S_IFBLK | 0600, st.st_dev) == 0;
}

inline QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline int64_t MTimeOf(const QString& path) {
    struct stat st;
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? int64_t(st.st_mtime) : -1;
}

// Every file and folder below root, as paths relative to it ("DOCS/NESTED/deep file.dat").
inline QStringList Tree(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// An output folder that cannot be written, for a real cause: on a full file system
// (ENOSPC), on a read-only one (EROFS), or in a folder this user may not write to (EACCES:
// a folder of another user; root loses its right to override that on this thread alone).
// Folder is empty when this machine cannot make it (mounting needs root).
struct TBadDestination {
    QString Mount, Folder;
    bool Capability = false;
    // Size: of the file system mounted for ENOSPC and EROFS.
    TBadDestination(const QString& Base, int Cause, const char* Size = "256k") {
        if (Cause == EACCES) {
            const QString forbidden = Base + "/forbidden";
            if (!QDir().mkpath(forbidden)) return;
            if (::geteuid() == 0) {
                if (::chown(forbidden.toUtf8().constData(), 65534, 65534) != 0 ||
                    ::chmod(forbidden.toUtf8().constData(), 0755) != 0 || !OverrideRights(false))
                    return;
                Capability = true;
            } else if (::chmod(forbidden.toUtf8().constData(), 0555) != 0) {
                return;
            }
            Folder = forbidden + "/out";
            return;
        }
        const QString at = Base + "/mounted";
        if (!QDir().mkpath(at) || ::mount("tmpfs", at.toUtf8().constData(), "tmpfs", 0, (std::string("size=") + Size).c_str()) != 0)
            return;
        Mount = at;
        if (Cause == ENOSPC) {
            // Filled up to its last byte.
            QFile filler(at + "/filler");
            if (!filler.open(QIODevice::WriteOnly)) return;
            const QByteArray block(4096, '\0');
            while (filler.write(block) == block.size()) {}
            filler.close();
        } else if (::mount(nullptr, at.toUtf8().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return;
        }
        Folder = at + "/out";
    }
    ~TBadDestination() {
        if (Capability) OverrideRights(true);
        if (!Mount.isEmpty()) ::umount2(Mount.toUtf8().constData(), MNT_DETACH);
    }
    // Takes away (or gives back) this thread's right to write where the folder's rights say no.
    static bool OverrideRights(bool On) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return false;
        if (On) data[0].effective |= 1u << CAP_DAC_OVERRIDE;
        else data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        return ::syscall(SYS_capset, &header, data) == 0;
    }
};

}  // namespace wiztest
