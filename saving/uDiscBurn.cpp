// The disc layer over libburn and libisofs: burners found (and files named in
// DAVENSIL_DISC_DRIVES standing as burners, "stdio:/path" separated by ';'), the medium's
// state, its tracks and file systems read from the volume descriptors, trays, erasing, and
// the two runs. Overwriteable media (DVD+RW, DVD-RAM, BD-RE, restricted-overwrite DVD-RW and
// files) take a new session after the last one and get the volume descriptors at block 0
// rewritten, so that readers see the newest tree.
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/e_uLanguage.h"
#include "common/uCauses.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "platform/pTrim.h"
#include "saving/uDiscBackend.h"
#include "saving/uDiscIso.h"

using namespace burn;

namespace {

// The answer picks the write scheme in the methods below: true means a session is placed by byte
// address, Erase overwrites the descriptors and ReadTracks derives one track from the volume size.
// A profile of 0, which Profile returns on failure, counts as not overwriteable.
bool IsOverwriteableProfile(int p) { return p == 0xffff || p == 0x1a || p == 0x13 || p == 0x12 || p == 0x43; }

// A grabbed drive, released when it goes.
struct TGrab {
    // Info owns the list that the grab allocates, and Drive is taken from its first entry, so the
    // destructor releases the drive before it frees the list. Drive stays null when the libraries
    // or the grab fail, and it has to be tested before the methods below are called. Pass a TGrab
    // by reference: a copy would release the same drive twice.
    burn_drive_info* Info = nullptr;
    burn_drive* Drive = nullptr;
    // Read by the destructor alone, so the tray opens at release, after Burn has finished reading
    // the disc back.
    bool Eject = false;
    // Load: close an open tray first (the runs do; the search leaves trays as they are).
    explicit TGrab(const std::string& adr, bool Load = true) {
        if (!InitDiscLibraries()) return;
        // The library takes a plain char pointer, so the address goes into a writable buffer with
        // its own closing zero.
        std::vector<char> a(adr.begin(), adr.end());
        a.push_back('\0');
        if (burn_drive_scan_and_grab(&Info, a.data(), Load ? 1 : 0) == 1 && Info) Drive = Info[0].drive;
    }
    ~TGrab() {
        if (Drive) burn_drive_release(Drive, Eject ? 1 : 0);
        if (Info) burn_drive_info_free(Info);
    }
    // Reads one 2048-byte block; block 16, for example, starts at byte 32768. A short read counts
    // as a failure, so a caller never gets a half-filled buffer reported as good.
    bool ReadBlock(int64_t block, uint8_t* buf) const {
        off_t count = 0;
        return burn_read_data(Drive, off_t(block) * 2048, reinterpret_cast<char*>(buf), 2048, &count, 2) == 1 &&
               count == 2048;
    }
    int Profile() const {
        int p = 0;
        char name[80];
        if (burn_disc_get_profile(Drive, &p, name) != 1) p = 0;
        return p;
    }
    // First block of the last session (overwriteable media: 0).
    int64_t LastSessionStart() const {
        // Burn rewrites the descriptors at block 0 after adding a session to such media, so the
        // newest tree is found from there. On other media it is found from the start of the last
        // session, and a failed query falls back to 0.
        if (IsOverwriteableProfile(Profile())) return 0;
        int msc1 = 0;
        return burn_disc_get_msc1(Drive, &msc1) == 1 ? msc1 : 0;
    }
    TIsoVolumeInfo Volume() const {
        return ReadIsoVolumeInfo([this](int64_t b, uint8_t* buf) { return ReadBlock(b, buf); }, LastSessionStart());
    }
};

// An IsoDataSource over a grabbed drive, for importing an earlier session.
int DsOpen(IsoDataSource*) { return 1; }
// Opening and closing have nothing to do, because the TGrab already holds the drive and gives it
// back itself.
int DsClose(IsoDataSource*) { return 1; }
// Turns ReadBlock's yes or no into the library's convention: 1 for success, a negative error code
// for failure. The data pointer must be the TGrab that DriveSource put there.
int DsRead(IsoDataSource* src, uint32_t lba, uint8_t* buffer) {
    return static_cast<TGrab*>(src->data)->ReadBlock(lba, buffer) ? 1 : int(ISO_DATA_SOURCE_MISHAP);
}
void DsFree(IsoDataSource*) {}

// The source keeps a bare pointer to g, so g has to outlive it; the callers declare the grab first
// and the source after it, in the same scope.
IsoDataSource DriveSource(TGrab& g) {
    IsoDataSource s{};
    s.version = 0;
    s.refcount = 1000;  // lives on the stack of the run; never freed by the library
    s.open = DsOpen;
    s.close = DsClose;
    s.read_block = DsRead;
    s.free_data = DsFree;
    s.data = &g;
    return s;
}

// Fills the medium's part of the device record; the drive must already be grabbed. The fields are
// reset before the early return, so a medium without usable information shows no values left from
// an earlier fill.
void FillDevice(TGrab& g, TDiscDevice& d) {
    burn_drive* drive = g.Drive;
    const int profile = g.Profile();
    const burn_disc_status status = burn_disc_get_status(drive);
    d.DiscType = status == BURN_DISC_EMPTY ? DISC_TYPE_NO_MEDIA : DiscTypeOfProfile(profile);
    d.DiscInfoValid = status == BURN_DISC_BLANK || status == BURN_DISC_APPENDABLE || status == BURN_DISC_FULL;
    d.DiscSize = TDiscSizeInfo();
    d.DiscLabel.clear();
    d.NextWritableAddressValid = false;
    d.NextWritableAddress = 0;
    if (!d.DiscInfoValid) return;
    // The space and address queries below take write options, so a set is made just for asking.
    // There is no return between here and the call that frees it.
    burn_write_opts* o = burn_write_opts_new(drive);
    const int64_t avail = int64_t(burn_disc_available_space(drive, o));
    const TIsoVolumeInfo vol = g.Volume();
    d.DiscLabel = vol.Label;
    int64_t used = 0;
    if (IsOverwriteableProfile(profile)) {
        // The end of the volume is rounded up to a multiple of 32 blocks: 1000 blocks give (1031 /
        // 32) * 32 = 1024, or 2097152 bytes. Burn starts its next session by the same formula, so
        // the two must change together.
        if (vol.Present) used = ((vol.VolumeBlocks + 31) / 32) * 32 * 2048;
        d.NextWritableAddressValid = true;
        d.NextWritableAddress = used / 2048;
        // For a drive of role 1 the reported space is taken as the whole medium, so the used part
        // is subtracted; for other roles it is taken as free space as it stands. Burn makes the
        // same deduction before it compares the image's size with the space.
        d.DiscSize.FreeOnDisc = std::max<int64_t>(0, avail - (burn_drive_get_drive_role(drive) == 1 ? used : 0));
    } else if (status == BURN_DISC_FULL) {
        // A full disc has no next writable address, so the used size comes from the sector count
        // of its table of contents.
        burn_disc* disc = burn_drive_get_disc(drive);
        if (disc) {
            used = int64_t(burn_disc_get_sectors(disc)) * 2048;
            burn_disc_free(disc);
        }
    } else {
        int lba = 0, nwa = 0;
        // What lies before the next writable address counts as used: address 5000 gives 10240000
        // bytes. If the query fails on a blank disc, the address stays 0 and is still valid, since
        // writing starts there; on an appendable disc it stays invalid.
        if (burn_disc_track_lba_nwa(drive, o, 0, &lba, &nwa) > 0) {
            d.NextWritableAddressValid = true;
            d.NextWritableAddress = nwa;
            used = int64_t(nwa) * 2048;
        } else if (status == BURN_DISC_BLANK) {
            d.NextWritableAddressValid = true;
        }
        d.DiscSize.FreeOnDisc = std::max<int64_t>(0, avail);
    }
    burn_write_opts_free(o);
    d.DiscSize.OccupDiscSize = used;
    d.DiscSize.TotalDiscSize = d.DiscSize.FreeOnDisc + used;
    d.DiscSize.TotalFreeSectors = d.DiscSize.FreeOnDisc / 2048;
}

// What the tests set (SetExtraDiscDrives, SetDiscDriveScan); FindDevices runs off the GUI thread.
std::mutex extraDrivesMutex;
std::string extraDrives;
bool scanForDrives = true;

bool ScanForDrives() {
    std::lock_guard lock(extraDrivesMutex);
    return scanForDrives;
}

// Copies the list under the lock and splits the copy outside it. Pieces that are empty, lack the
// prefix or have nothing after it are dropped: "stdio:/a;;/dev/x;stdio:" gives just "stdio:/a".
std::vector<std::string> ExtraDriveAddresses() {
    std::vector<std::string> out;
    std::string s;
    {
        std::lock_guard lock(extraDrivesMutex);
        s = extraDrives;
    }
    size_t at = 0;
    while (at <= s.size()) {
        const size_t semi = s.find(';', at);
        const std::string one = s.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
        if (one.rfind("stdio:", 0) == 0 && one.size() > 6) out.push_back(one);
        if (semi == std::string::npos) break;
        at = semi + 1;
    }
    return out;
}

// Looks at no more than n bytes, so a field that fills its array without a closing zero is not
// read past its end. Trailing blanks are then cut.
std::string Trimmed(const char* s, size_t n) {
    return davensil::TrimRightOf(std::string_view(s, strnlen(s, n)), " ");
}

// Waits for libburn's thread on the drive, pumping every 80 ms; cancels on the user's word,
// and then StopReads, when given, stops the found files' reads on the library's threads.
void WaitForDrive(burn_drive* drive, const TDiscRunMonitor& Monitor, bool& Cancelled, bool CanCancel,
                  std::atomic<bool>* StopReads = nullptr) {
    // While the thread is still starting, progress is not read and a stop is not taken. A stop
    // asked for meanwhile is seen on the first pass of the second loop, if the drive is still busy
    // by then.
    while (burn_drive_get_status(drive, nullptr) == BURN_DRIVE_SPAWNING) {
        if (Monitor.Pump) Monitor.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    burn_progress p{};
    while (burn_drive_get_status(drive, &p) != BURN_DRIVE_IDLE) {
        // The total can be 0 before the library knows it, and then no progress is shown, which
        // also avoids a division by zero. The product is formed in 64 bits: sector 1500 of 6000
        // gives 25.
        if (p.sectors > 0) Monitor.Progress(int(std::min<int64_t>(100, int64_t(p.sector) * 100 / p.sectors)));
        // The stop is acted on once, but the loop goes on until the drive is idle, because the
        // caller then frees objects the library's thread is using. With CanCancel false the wish
        // is recorded and the drive still works to its end.
        if (!Cancelled && Monitor.Cancelled()) {
            Cancelled = true;
            if (StopReads) *StopReads = true;
            if (CanCancel) burn_drive_cancel(drive);
        }
        if (Monitor.Pump) Monitor.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
}

// Asked between the files of an image's layout: pending messages are handled (at most every
// 50 ms), so that Stop is taken while the files' lengths are read, and the answer is whether
// the run was stopped.
std::function<bool()> LayoutCancelled(const TDiscRunMonitor& Monitor) {
    // The time is held by a shared pointer so that copies of the returned function keep one common
    // pause between pumps. Monitor is captured by reference and must live as long as the function
    // is used.
    auto last = std::make_shared<std::chrono::steady_clock::time_point>();
    return [&Monitor, last] {
        const auto now = std::chrono::steady_clock::now();
        if (Monitor.Pump && now - *last >= std::chrono::milliseconds(50)) {
            *last = now;
            Monitor.Pump();
        }
        return Monitor.Cancelled();
    };
}

// The end of a burn or an image run: the account of every file (when the image was not
// written: all skipped after a stop, which reached them before they were saved, else all
// failed), "Finished!" only when every file arrived whole, the account's lines last, naming
// the destination only when the image was written.
bool FinishRun(TIsoImageJob& Job, const TDiscNode& Root, const TDiscImageOptions& Options,
               const TDiscRunMonitor& Monitor, bool Written, bool Cancelled, const std::string& Where) {
    // A caller that wants no account still gets its log lines, built from a local one. Job.Report
    // is used on both branches below, so even a job whose image was never built must carry a
    // report.
    TSaveAccount local;
    TSaveAccount& account = Monitor.Account ? *Monitor.Account : local;
    bool whole = false;
    if (Written) {
        whole = AccountIsoImage(*Job.Report, Options, Monitor, account);
    } else {
        std::lock_guard lock(Job.Report->Lock);
        // The account is started afresh and rebuilt from the tree, so nothing counted earlier in
        // the run is counted twice. Files skipped beforehand are known by number alone and are
        // added without a name.
        account = TSaveAccount();
        for (int i = 0; i < Options.SkippedCount; ++i) account.Add(TSaveOutcome::Skipped, "");
        for (const std::string& f : DiscTreeFiles(Root))
            account.Add(Cancelled ? TSaveOutcome::Skipped : TSaveOutcome::Failed, f);
    }
    // A folder whose entries could not all be listed is named failed, as the folder saving
    // names it: what it holds is on no disc.
    for (const auto& [shown, why] : DiscTreeLostFolders(Root)) {
        Monitor.Log(Fmt(SaveAccountText(12), LtrRunText(shown), why), TDiscLogKind::Error);
        account.Add(Cancelled ? TSaveOutcome::Skipped : TSaveOutcome::Failed, shown);
        // A lost folder makes the result false even when the image itself was written and its
        // files arrived.
        whole = false;
    }
    // A stop outranks the other outcomes. When nothing was written and nobody stopped the run, no
    // line is added here, because the caller has already logged the reason.
    if (Cancelled) Monitor.Log(DiscLogText(0), TDiscLogKind::Warning);
    else if (Written && whole) Monitor.Log(DiscLogText(1), TDiscLogKind::Info);
    else if (Written) Monitor.Log(SaveAccountText(10), TDiscLogKind::Error);
    LogAccount(Monitor, account, Written ? Where : std::string());
    return Written && whole && !Cancelled;
}

// Keeps no state between calls: a method that needs the drive grabs it through its own TGrab and
// releases it on return. SetTray and WriteImage work without a grab.
class TLibburnBackend : public TDiscBackend {
public:
    // Works in two steps: addresses are gathered first and the scan's list is freed, then the
    // drives are grabbed one after the other, each released before the next. An address that
    // cannot be grabbed is left out of the result without an error.
    std::vector<TDiscDevice> FindDevices() override {
        std::vector<TDiscDevice> out;
        if (!InitDiscLibraries()) return out;
        std::vector<std::string> addresses;
        if (ScanForDrives()) {
            burn_drive_info* infos = nullptr;
            unsigned int n = 0;
            if (burn_drive_scan(&infos, &n) == 1 && infos) {
                for (unsigned int i = 0; i < n; ++i) {
                    char adr[BURN_DRIVE_ADR_LEN] = {};
                    if (burn_drive_get_adr(&infos[i], adr) > 0) addresses.push_back(adr);
                }
                burn_drive_info_free(infos);
            }
        }
        for (const std::string& a : ExtraDriveAddresses()) addresses.push_back(a);
        for (const std::string& a : addresses) {
            TGrab g(a, false);
            if (!g.Drive) continue;
            TDiscDevice d;
            d.DeviceName = a;
            d.Vendor = Trimmed(g.Info[0].vendor, sizeof g.Info[0].vendor);
            d.Product = Trimmed(g.Info[0].product, sizeof g.Info[0].product);
            d.Revision = Trimmed(g.Info[0].revision, sizeof g.Info[0].revision);
            const int role = burn_drive_get_drive_role(g.Drive);
            // Roles other than 1 and 2 are not offered as burners. A role 2 address, such as a
            // file opened for reading and writing, counts as a writer whatever its capability
            // flags say.
            if (role != 1 && role != 2) continue;
            d.CanWriteCDR = role == 2 || g.Info[0].write_cdr;
            FillDevice(g, d);
            out.push_back(std::move(d));
        }
        return out;
    }

    // Asks the kernel directly and not libburn, so the drive is not grabbed for it. Addresses
    // outside /dev/, such as the stdio: files, have no tray and are passed over; failures are
    // ignored.
    void SetTray(const std::string& DeviceName, bool Open) override {
        if (DeviceName.rfind("/dev/", 0) != 0) return;
        // Without O_NONBLOCK, Linux refuses to open an optical drive that has no disc or an open
        // tray, which is just when the tray has to be moved.
        const int fd = ::open(DeviceName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        (void)::ioctl(fd, Open ? CDROMEJECT : CDROMCLOSETRAY, 0);
        ::close(fd);
    }

    // A disc without contents is a success with an empty list; false is kept for a drive that
    // cannot be opened.
    bool ReadTracks(const TDiscDevice& Device, std::vector<TDiscTrack>& Tracks, std::string& Error) override {
        Tracks.clear();
        TGrab g(Device.DeviceName);
        if (!g.Drive) {
            Error = "The burner " + Device.DeviceName + " cannot be opened";
            return false;
        }
        if (IsOverwriteableProfile(g.Profile())) {
            const TIsoVolumeInfo vol = g.Volume();
            // Such media have no table of contents that lists sessions, so one track is made up
            // from the volume descriptor: number 1 in session 1, from block 0 to the end of the
            // volume.
            if (vol.Present) Tracks.push_back({1, 1, 0, vol.VolumeBlocks, vol.VolumeBlocks * 2048});
            return true;
        }
        burn_disc* disc = burn_drive_get_disc(g.Drive);
        if (!disc) return true;  // no contents
        int ns = 0;
        burn_session** sessions = burn_disc_get_sessions(disc, &ns);
        for (int i = 0; i < ns; ++i) {
            int nt = 0;
            burn_track** tracks = burn_session_get_tracks(sessions[i], &nt);
            for (int j = 0; j < nt; ++j) {
                burn_toc_entry e{};
                burn_track_get_entry(tracks[j], &e);
                // Bit 0 of extensions_valid says whether the start address and length are filled
                // in. Without it both are given as 0 and not as whatever the entry holds. A track
                // of 300 blocks is reported as 614400 bytes.
                const int64_t blocks = e.extensions_valid & 1 ? e.track_blocks : 0;
                Tracks.push_back({e.point, i + 1, e.extensions_valid & 1 ? e.start_lba : 0, blocks, blocks * 2048});
            }
        }
        burn_disc_free(disc);
        return true;
    }

    bool GetFileSystem(const TDiscDevice& Device, TDiscFileSystem& FileSystem, std::string& Error) override {
        TGrab g(Device.DeviceName);
        if (!g.Drive) {
            Error = "The burner " + Device.DeviceName + " cannot be opened";
            return false;
        }
        FileSystem = g.Volume().FileSystem;
        return true;
    }

    // Returns the distinct write speeds in ascending order, each in the drive's unit and as a
    // multiple of single speed. Current is 0 when the drive cannot be opened or reports no
    // positive speed.
    std::vector<TBurnSpeed> GetSpeeds(const TDiscDevice& Device, int& Current) override {
        std::vector<TBurnSpeed> out;
        Current = 0;
        TGrab g(Device.DeviceName);
        if (!g.Drive) return out;
        const int profile = g.Profile();
        // Single speed in kilobytes per second, chosen by profile range: Blu-ray, then DVD and the
        // higher profiles, then CD. A DVD speed of 11080 gives 11080 / 1385 = 8x, a CD speed of
        // 7056 gives 40x. The 0xffff of files is kept out of the DVD range and falls to the CD
        // rate.
        const double one = profile >= 0x40 && profile < 0x50 ? 4495.5 : profile >= 0x10 && profile != 0xffff ? 1385.0 : 176.4;
        burn_speed_descriptor* list = nullptr;
        if (burn_drive_get_speedlist(g.Drive, &list) == 1) {
            for (burn_speed_descriptor* s = list; s; s = s->next) {
                if (s->write_speed <= 0) continue;
                // The list may name one speed several times, for different profiles or block
                // ranges, so a speed already taken is skipped.
                if (std::none_of(out.begin(), out.end(), [s](const TBurnSpeed& b) { return b.SpeedInSize == s->write_speed; }))
                    out.push_back({s->write_speed, s->write_speed / one});
            }
            burn_drive_free_speedlist(&list);
        }
        std::sort(out.begin(), out.end(), [](const TBurnSpeed& a, const TBurnSpeed& b) { return a.SpeedInSize < b.SpeedInSize; });
        Current = std::max(0, burn_drive_get_write_speed(g.Drive));
        return out;
    }

    bool ImportTrack(const TDiscDevice& Device, const TDiscTrack& Track, bool Joliet, TDiscNode& Root,
                     std::string& Error) override {
        TGrab g(Device.DeviceName);
        if (!g.Drive) {
            Error = "The burner " + Device.DeviceName + " cannot be opened";
            return false;
        }
        // The source reads through g, which stays grabbed until the tree has been read in full.
        IsoDataSource src = DriveSource(g);
        return ReadIsoTree(&src, uint32_t(Track.StartBlock), Joliet, Root, Error);
    }

    // The order matters: the start address is fixed before the image is built, because the image's
    // block addresses depend on it, and the image's size is known before anything is written.
    // Exits after the grab attempt go through FinishRun, so a run that ends early still gives its
    // account.
    bool Burn(const TDiscDevice& Device, const TDiscNode& Root, const TDiscImageOptions& Options,
              const TDiscRunMonitor& Monitor) override {
        const TDiscLibraryRun messages;  // this run's own, dropped once its drive is released
        TBadSectorMemory badSectors;  // a sector found unreadable is asked for once
        TMediumWatch media;           // and a drive whose medium was swapped gives nothing
        TIsoImageJob none;  // the account of a run that never built its image
        TGrab g(Device.DeviceName);
        if (!g.Drive) {
            Monitor.Log(Fmt(DiscLogText(2), LtrRunText(Device.DeviceName)), TDiscLogKind::Error);
            return FinishRun(none, Root, Options, Monitor, false, false, Device.DeviceName);
        }
        burn_drive* drive = g.Drive;
        const int profile = g.Profile();
        const bool overwriteable = IsOverwriteableProfile(profile);
        const burn_disc_status status = burn_disc_get_status(drive);
        // An empty tray, a full disc or an unsuitable medium ends the run here, before an image is
        // built.
        if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE) {
            Monitor.Log(DiscLogText(3), TDiscLogKind::Error);
            return FinishRun(none, Root, Options, Monitor, false, false, Device.DeviceName);
        }
        Monitor.Log(Fmt(DiscLogText(4), Device.Vendor + " " + Device.Product), TDiscLogKind::Info);
        burn_write_opts* o = burn_write_opts_new(drive);
        // Frees the options on every return below. It is declared after g, so it runs before the
        // drive is released.
        struct TFreeOpts {
            burn_write_opts* o;
            ~TFreeOpts() { burn_write_opts_free(o); }
        } freeOpts{o};
        uint32_t nwa = 0;
        if (overwriteable) {
            const TIsoVolumeInfo vol = g.Volume();
            // The session starts at the next multiple of 32 blocks after the existing volume: one
            // of 1000 blocks puts it at 1024. Without a volume it starts at 0 and replaces
            // whatever is there.
            if (vol.Present) nwa = uint32_t(((vol.VolumeBlocks + 31) / 32) * 32);
        } else if (status == BURN_DISC_APPENDABLE) {
            int lba = 0, n = 0;
            // An appendable disc must name its next address, since an image built for the wrong
            // place would point at wrong blocks. A blank disc needs no query and keeps 0.
            if (burn_disc_track_lba_nwa(drive, o, 0, &lba, &n) <= 0) {
                Monitor.Log(DiscLogText(5), TDiscLogKind::Error);
                return FinishRun(none, Root, Options, Monitor, false, false, Device.DeviceName);
            }
            nwa = uint32_t(n);
        }
        std::vector<uint8_t> head;
        // Room for the first 32 blocks of the medium, 65536 bytes, which MakeIsoImage gets to
        // fill. It stays empty when the session starts at 0, because then the image's own
        // descriptors already land at the start.
        if (overwriteable && nwa > 0) head.assign(32 * 2048, 0);
        IsoDataSource src = DriveSource(g);
        TIsoImageJob job;
        std::string error;
        Monitor.Log(DiscLogText(6), TDiscLogKind::Info);
        // A negative ImportTrackStart means that no earlier session is carried over, and the null
        // source tells MakeIsoImage so.
        const bool made = MakeIsoImage(Root, Options, Options.ImportTrackStart >= 0 ? &src : nullptr,
                                       uint32_t(std::max(0, Options.ImportTrackStart)), nwa,
                                       head.empty() ? nullptr : head.data(), job, error, LayoutCancelled(Monitor));
        // Asked before the result is looked at: a layout that was stopped may also come back as
        // not made, and it has to be accounted as a stop and not as a failure.
        if (Monitor.Cancelled()) {
            FlushDiscLibraryMessages(Monitor);
            return FinishRun(job, Root, Options, Monitor, false, true, Device.DeviceName);
        }
        if (!made) {
            Monitor.Log(error, TDiscLogKind::Error);
            FlushDiscLibraryMessages(Monitor);
            return FinishRun(job, Root, Options, Monitor, false, false, Device.DeviceName);
        }
        FlushDiscLibraryMessages(Monitor);
        const int64_t avail = int64_t(burn_disc_available_space(drive, o)) -
                              (overwriteable && burn_drive_get_drive_role(drive) == 1 ? int64_t(nwa) * 2048 : 0);
        if (job.Size > avail) {
            Monitor.Log(ImageDoesNotFitMessage(job.Size, avail, Device.DeviceName, true), TDiscLogKind::Error);
            // Nobody will read the image any more, so its source is cancelled to let the library's
            // producing thread end.
            job.Source->cancel(job.Source);
            return FinishRun(job, Root, Options, Monitor, false, false, Device.DeviceName);
        }
        burn_disc* disc = burn_disc_create();
        burn_session* session = burn_session_create();
        burn_track* track = burn_track_create();
        burn_disc_add_session(disc, session, BURN_POS_END);
        burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
        // Both libraries declare the same source structure under their own type, so the cast only
        // joins the two: libburn pulls the blocks while libisofs produces them.
        burn_track_set_source(track, reinterpret_cast<burn::burn_source*>(job.Source));
        burn_session_add_track(session, track, BURN_POS_END);
        burn_write_opts_set_perform_opc(o, 0);
        // Keeps a write-once or sequential disc open for further sessions when asked.
        // Overwriteable media are never closed in this sense; they take the next session by its
        // start byte.
        burn_write_opts_set_multi(o, !overwriteable && Options.MultiSession ? 1 : 0);
        burn_write_opts_set_underrun_proof(o, 1);
        burn_write_opts_set_simulate(o, 0);
        // Block 1024, for example, becomes byte 2097152.
        if (overwriteable) burn_write_opts_set_start_byte(o, off_t(nwa) * 2048);
        char reasons[BURN_REASONS_LEN] = {};
        // The library picks a write type that suits both the options and the disc's layout, so the
        // track and the options must be complete by now. If none fits, reasons says why and
        // nothing is written.
        bool ok = burn_write_opts_auto_write_type(o, disc, reasons, 0) != BURN_WRITE_NONE;
        if (!ok) Monitor.Log(Fmt(DiscLogText(14), std::string(reasons)), TDiscLogKind::Error);
        bool cancelled = false;
        if (ok) {
            burn_drive_set_speed(drive, 0, Options.SpeedInSize);
            Monitor.Log(DiscLogText(7), TDiscLogKind::Info);
            burn_disc_write(o, disc);
            WaitForDrive(drive, Monitor, cancelled, true, &job.Report->StopReads);
            // The verdict is meaningful only once WaitForDrive has seen the drive idle. A stopped
            // run counts as not written, even if the drive ended well.
            ok = burn_drive_wrote_well(drive) == 1 && !cancelled;
        }
        FlushDiscLibraryMessages(Monitor);
        // Done last on purpose: until the new session is completely on the medium, block 0 still
        // describes the earlier tree, so a failed or stopped burn leaves that tree readable.
        if (ok && !head.empty()) {
            // The newest session's descriptors at the start of the medium.
            PutIsoVolumeId(head.data() + 16 * 2048, Options.Label);
            ok = burn_random_access_write(drive, 0, reinterpret_cast<char*>(head.data()), off_t(head.size()), 1) == 1;
            if (!ok) Monitor.Log(DiscLogText(8), TDiscLogKind::Error);
        }
        burn_track_free(track);
        burn_session_free(session);
        burn_disc_free(disc);
        // A stopped run gets its own line from FinishRun and is not also reported as failed.
        if (!ok && !cancelled) Monitor.Log(DiscLogText(9), TDiscLogKind::Error);
        if (ok) {
            // Every file is looked for on the written disc.
            IsoDataSource check = DriveSource(g);
            // A failed check logs a warning and leaves ok as it is. The check is handed the same
            // report that FinishRun turns into the account, so it has to run first.
            if (!CheckIsoImage(&check, nwa, Options.Joliet, *job.Report))
                Monitor.Log(DiscLogText(10), TDiscLogKind::Warning);
            FlushDiscLibraryMessages(Monitor);
            Monitor.Progress(100);
            g.Eject = Options.EjectAfter && burn_drive_get_drive_role(drive) == 1;
        }
        return FinishRun(job, Root, Options, Monitor, ok, cancelled, Device.DeviceName);
    }

    // Builds the image, then lets a second thread copy it to a temporary file while this thread
    // shows progress, handles messages and watches for a stop. Until the rename at the end, an
    // existing file under the target's name is untouched.
    bool WriteImage(const std::string& FileName, const TDiscNode& Root, const TDiscImageOptions& Options,
                    const TDiscRunMonitor& Monitor) override {
        // The library's messages of this run alone: an earlier run's are not its own, nor
        // the end of a writer this run stopped (when the image does not fit).
        const TDiscLibraryRun messages;
        // A sector found unreadable is asked for once in the whole image, and a drive whose
        // medium was swapped gives nothing.
        TBadSectorMemory badSectors;
        TMediumWatch media;
        TIsoImageJob job;
        std::string error;
        Monitor.Log(DiscLogText(6), TDiscLogKind::Info);
        // An image file stands alone: nothing is imported, it starts at block 0, and no separate
        // copy of the descriptors is needed.
        const bool made = MakeIsoImage(Root, Options, nullptr, 0, 0, nullptr, job, error, LayoutCancelled(Monitor));
        if (Monitor.Cancelled()) {
            FlushDiscLibraryMessages(Monitor);
            return FinishRun(job, Root, Options, Monitor, false, true, FileName);
        }
        if (!made) {
            Monitor.Log(error, TDiscLogKind::Error);
            FlushDiscLibraryMessages(Monitor);
            return FinishRun(job, Root, Options, Monitor, false, false, FileName);
        }
        FlushDiscLibraryMessages(Monitor);
        const size_t slash = FileName.find_last_of('/');
        // "a.iso" gives ".", "/a.iso" gives "/" and "/x/a.iso" gives "/x". The root needs its own
        // case, or its folder would come out empty.
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : FileName.substr(0, slash);
        const std::string base = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
        const TImageRoom room = ImageFileRoom(folder);
        if (!room.Takes(job.Size)) {
            Monitor.Log(ImageDoesNotFitMessage(job.Size, room.Free, folder, false), TDiscLogKind::Error);
            job.Source->cancel(job.Source);
            return FinishRun(job, Root, Options, Monitor, false, false, FileName);
        }
        // The image goes to a new file beside the target and replaces it only when whole.
        std::string temp = folder + "/." + base + ".XXXXXX";
        // For "/x/a.iso" the pattern is "/x/.a.iso.XXXXXX"; mkostemp replaces the X's in place,
        // hence the writable buffer. Staying in the target's folder keeps both names on one file
        // system, which rename requires.
        std::vector<char> tpl(temp.begin(), temp.end());
        tpl.push_back('\0');
        const int fd = ::mkostemp(tpl.data(), O_CLOEXEC);
        if (fd < 0) {
            Monitor.Log(ImageNotWrittenMessage(0, errno), TDiscLogKind::Error);
            job.Source->cancel(job.Source);
            return FinishRun(job, Root, Options, Monitor, false, false, FileName);
        }
        temp = tpl.data();
        // mkostemp makes the file readable by its owner alone, so it is given the rights a
        // normally created file would have: a mask of 022 gives 0644. The mask can only be read by
        // setting it, so it is put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        // These are used by both threads while the copy runs and are therefore atomic. writeErrno
        // and failedChunk are plain, because this thread reads them only after the join.
        std::atomic<int64_t> written{0};
        std::atomic<bool> stop{false}, done{false};
        int writeErrno = 0;
        // -1 means that no system call failed. The writer stores the size of the piece it could
        // not write, while fsync and rename store 0; a value of 0 or more selects the message with
        // the system's cause.
        int64_t failedChunk = -1;
        std::thread writer([&] {
            std::vector<unsigned char> buf(65536);
            // The library's source hands out whole requests only: the last one asks for the rest.
            while (!stop && written < job.Size) {
                // An image of 100352 bytes is asked for as 65536 and then 34816, never as a second
                // full buffer.
                const int want = int(std::min<int64_t>(int64_t(buf.size()), job.Size - written));
                const int n = job.Source->read_xt(job.Source, buf.data(), want);
                // The source ended early or failed. No error number is set, so the shortfall shows
                // later as written being less than the size.
                if (n <= 0) break;
                int64_t put = 0;
                // write may take fewer bytes than offered, so the rest is offered again until the
                // piece is out or an error comes.
                while (put < n) {
                    const ssize_t w = ::write(fd, buf.data() + put, size_t(n - put));
                    if (w <= 0) {
                        writeErrno = errno;
                        failedChunk = n;
                        stop = true;
                        break;
                    }
                    put += w;
                }
                written += put;
            }
            done = true;
        });
        int last = -1;
        bool cancelled = false;
        while (!done) {
            if (!cancelled && Monitor.Cancelled()) {
                cancelled = true;
                stop = true;
                // The library's thread may sit in retries on a failing disk: its reads end.
                job.Report->StopReads = true;
                // The stop flag is seen only between pieces, so the source is cancelled as well,
                // for a writer that is waiting inside read_xt.
                job.Source->cancel(job.Source);
            }
            const int pct = job.Size > 0 ? int(std::min<int64_t>(100, written * 100 / job.Size)) : 100;
            // Progress is passed on only when the whole percentage changes, while the pump runs on
            // every pass.
            if (pct != last) Monitor.Progress(last = pct);
            if (Monitor.Pump) Monitor.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
        // Joining makes the writer's plain variables readable here and guarantees that nothing
        // writes to fd when it is synced and closed.
        writer.join();
        // A stop asked for while the last piece was written still keeps the old file.
        if (!cancelled && Monitor.Cancelled()) cancelled = true;
        bool ok = !cancelled && failedChunk < 0 && written == job.Size;
        // Forces the data to the disk before the old file is replaced, and brings out write errors
        // that the system had put off until now.
        if (ok && ::fsync(fd) != 0) {
            writeErrno = errno;
            failedChunk = 0;
            ok = false;
        }
        ::close(fd);
        FlushDiscLibraryMessages(Monitor);
        if (ok) {
            // Every file is looked for in the written image before it takes the target's name.
            IsoDataSource* check = nullptr;
            if (iso_data_source_new_from_file(temp.c_str(), &check) >= 0 && check) {
                if (!CheckIsoImage(check, 0, Options.Joliet, *job.Report))
                    Monitor.Log(DiscLogText(11), TDiscLogKind::Warning);
                iso_data_source_unref(check);
            }
            FlushDiscLibraryMessages(Monitor);
        }
        // rename swaps the new file in as a single step, so the target is either the old file or
        // the complete new one. If it fails, the old file remains and the run counts as failed.
        if (ok && ::rename(temp.c_str(), FileName.c_str()) != 0) {
            writeErrno = errno;
            failedChunk = 0;
            ok = false;
        }
        // From the creation of the temporary file on there is no early return, so each failure and
        // each stop comes through here and leaves no partial file behind.
        if (!ok) ::unlink(temp.c_str());
        // Three endings are kept apart: a failed system call is reported with its cause, an image
        // that ended short gets the general line, and a stop is left to FinishRun.
        if (!cancelled && failedChunk >= 0)
            Monitor.Log(ImageNotWrittenMessage(failedChunk, writeErrno), TDiscLogKind::Error);
        else if (!cancelled && !ok)
            Monitor.Log(DiscLogText(12), TDiscLogKind::Error);
        if (ok) Monitor.Progress(100);
        return FinishRun(job, Root, Options, Monitor, ok, cancelled, FileName);
    }

    // Media that are neither overwriteable nor erasable fall through both branches and are
    // reported as a failure.
    bool Erase(const TDiscDevice& Device, const TDiscRunMonitor& Monitor) override {
        const TDiscLibraryRun messages;
        TGrab g(Device.DeviceName);
        if (!g.Drive) {
            Monitor.Log(Fmt(DiscLogText(2), LtrRunText(Device.DeviceName)), TDiscLogKind::Error);
            return false;
        }
        bool ok = false, cancelled = false;
        if (IsOverwriteableProfile(g.Profile())) {
            // No blanking for overwriteable media: the volume descriptors are overwritten.
            std::vector<char> zeros(32 * 2048, 0);
            // The 65536 zero bytes cover the descriptors that start at block 16; the file data
            // behind them stays. With no volume to be found, the next Burn starts again at block
            // 0.
            ok = burn_random_access_write(g.Drive, 0, zeros.data(), off_t(zeros.size()), 1) == 1;
        } else if (burn_disc_erasable(g.Drive)) {
            // The 1 asks for the fast blanking, which does not go over the whole disc. It is not
            // cancelled midway: a stop request is noted, but the drive finishes and its own
            // verdict decides the result.
            burn_disc_erase(g.Drive, 1);
            WaitForDrive(g.Drive, Monitor, cancelled, false);
            ok = burn_drive_wrote_well(g.Drive) == 1;
        }
        FlushDiscLibraryMessages(Monitor);
        Monitor.Log(DiscLogText(ok ? 1 : 13), ok ? TDiscLogKind::Info : TDiscLogKind::Error);
        if (ok) Monitor.Progress(100);
        return ok;
    }
};

// Null means that the libburn backend is used. The pointer does not own its object.
TDiscBackend* CurrentBackend = nullptr;

}  // namespace

bool IsDiscTypeWritable(int t) { return t != DISC_TYPE_CDROM && t != DISC_TYPE_DVDROM && t != DISC_TYPE_DDCDROM; }

bool IsDiscTypeErasable(int t) {
    return t == 3 || t == 6 || t == 7 || t == 8 || t == 9 || t == 12 || t == 19;
}

// Files, which libburn reports as 0xffff, are presented as DVD+RW, a type that is likewise
// rewritten in place. A profile of 0, from a failed query, comes out as unknown.
int DiscTypeOfProfile(int p) {
    switch (p) {
        case 0x08: return DISC_TYPE_CDROM;
        case 0x09: return DISC_TYPE_CDR;
        case 0x0a: return DISC_TYPE_CDRW;
        case 0x10: return DISC_TYPE_DVDROM;
        case 0x11: return DISC_TYPE_DVDR;
        case 0x12: return DISC_TYPE_DVDRAM;
        case 0x13: return DISC_TYPE_DVDRWRO;
        case 0x14: return DISC_TYPE_DVDRWSR;
        case 0x15:
        case 0x16: return DISC_TYPE_DVDR_DL;
        case 0x1a: return DISC_TYPE_DVDPLUSRW;
        case 0x1b: return DISC_TYPE_DVDPLUSR;
        case 0x2b: return DISC_TYPE_DVDPLUSR_DL;
        case 0x20: return DISC_TYPE_DDCDROM;
        case 0x21: return DISC_TYPE_DDCDR;
        case 0x22: return DISC_TYPE_DDCDRW;
        case 0x40: return DISC_TYPE_BDROM;
        case 0x41:
        case 0x42: return DISC_TYPE_BDR;
        case 0x43: return DISC_TYPE_BDRE;
        case 0x50: return DISC_TYPE_HDDVDROM;
        case 0x51: return DISC_TYPE_HDDVDR;
        case 0x52:
        case 0x53: return DISC_TYPE_HDDVDRW;
        case 0xffff: return DISC_TYPE_DVDPLUSRW;
        default: return DISC_TYPE_UNKNOWN;
    }
}

// The real backend is built on the first call, even when a replacement is set, and lives until the
// program ends.
TDiscBackend& DiscBackend() {
    static TLibburnBackend real;
    return CurrentBackend ? *CurrentBackend : real;
}

// The caller keeps ownership and must keep the object alive while it is set; passing null brings
// the real backend back.
void SetDiscBackend(TDiscBackend* Backend) { CurrentBackend = Backend; }

// Replaces the whole list; a later FindDevices picks it up, while one that has already taken its
// copy is not affected.
void SetExtraDiscDrives(const std::string& Addresses) {
    std::lock_guard lock(extraDrivesMutex);
    extraDrives = Addresses;
}

void SetDiscDriveScan(bool Scan) {
    std::lock_guard lock(extraDrivesMutex);
    scanForDrives = Scan;
}

// Counts the blocks open to ordinary users, without those reserved for root, in units of the
// fragment size: 1000 blocks of 4096 give 4096000 bytes. If the folder cannot be queried, the room
// keeps its default values.
TImageRoom ImageFileRoom(const std::string& Folder) {
    TImageRoom room;
    struct statvfs vfs{};
    if (::statvfs(Folder.c_str(), &vfs) == 0) {
        room.Free = int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize);
        room.Block = std::max<int64_t>(1, int64_t(vfs.f_frsize));
    }
    return room;
}

std::string ImageDoesNotFitMessage(int64_t ImageBytes, int64_t FreeBytes, const std::string& Where, bool Disc) {
    // The free space can be negative after Burn's deduction for the existing volume, and is then
    // shown as 0.
    const std::string image = FormatFileSize(ImageBytes), free = FormatFileSize(std::max<int64_t>(0, FreeBytes));
    if (Disc) return Fmt(DiscLogText(19), image, free, LtrRunText(Where));
    return Fmt(DiscLogText(18), image, free, LtrRunText(Where), DestinationCauseText(ENOSPC));
}

// Looks for a cause worded for destinations first, then for a general one. Only when neither has a
// text does the message fall back to the bare block value and error number.
std::string ImageNotWrittenMessage(int64_t Block, int Error) {
    std::string cause = DestinationCauseText(Error);
    if (cause.empty()) cause = CauseText(Error);
    return cause.empty() ? Fmt(DiscLogText(15), Block, int64_t(Error)) : Fmt(DiscLogText(20), cause);
}
