// The names the program gives the drives that no listing of the system names (the partitions
// and unallocated areas of a mounted disk image, virtual partitions) follow a change of
// language: each is then named as it is when made in that language.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <tuple>

#include "ImageTestSupport.h"
#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "engine/e_uDrives.h"
#include "platform/pDevices.h"

namespace {

// A 24 MiB disk image with an MBR of two partitions (sectors 2048 and 10240, 8192 sectors
// each) and 15 MiB unallocated behind them.
bool WriteCard(const std::string& Path) {
    std::string bytes(24u << 20, '\0');
    const auto put32 = [&](size_t At, uint32_t V) {
        for (size_t i = 0; i < 4; ++i) bytes[At + i] = char((V >> (8 * i)) & 0xFF);
    };
    const uint32_t first[2] = {2048, 10240};
    for (size_t p = 0; p < 2; ++p) {
        bytes[446 + 16 * p + 4] = char(p == 0 ? 0x0C : 0x07);
        put32(446 + 16 * p + 8, first[p]);
        put32(446 + 16 * p + 12, 8192);
    }
    bytes[510] = char(0x55);
    bytes[511] = char(0xAA);
    std::ofstream f(Path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

using TPlace = std::tuple<int64_t, int32_t, int>;  // first sector, kind, how it was obtained

// Mounts Card with its partitions and areas and makes two virtual partitions of it; each
// drive's name by its place.
std::map<TPlace, std::string> MountAndName(const std::string& Card) {
    std::map<TPlace, std::string> out;
    if (!Drives.Mount(Card)) return out;
    const int image = Drives.Count() - 1;
    Drives.AddImagePartitions(image);
    Drives.CreateVirtual(image, 2048, 4096);
    Drives.CreateVirtual(image, 10240, 4096);
    for (const TDriveInfo& d : Drives.List) out[{d.FirstSector, d.DriveType, int(d.ReceivedType)}] = d.Caption;
    return out;
}

}  // namespace

TEST(DriveNamesLanguage, MadeNamesFollowTheLanguageAsAFreshListingGivesThem) {
    testsupport::TempDir dir;
    const std::string card = dir.path() + "/card.img";
    // No device of the machine is listed beside the image.
    ASSERT_EQ(testsupport::Run("mkdir -p '" + dir.path() + "/devices' && : > '" + dir.path() + "/devices/devices.ini'"), 0);
    const std::string root = davensil::platform::FixtureRoot();
    davensil::platform::SetDeviceRoot(dir.path() + "/devices");
    ASSERT_TRUE(WriteCard(card));
    std::map<std::string, std::map<TPlace, std::string>> madeIn;
    for (const char* language : {"English", "Russian", "Arabic"}) {
        imagetest::Session session;
        ASSERT_TRUE(LoadLanguage(language)) << language;
        madeIn[language] = MountAndName(card);
        ASSERT_EQ(madeIn[language].size(), 6u) << language;  // image, 2 partitions, 1 area, 2 virtual
    }
    EXPECT_EQ(madeIn["English"][TPlace(2048, dtPartitionImage, int(rtUnknown))], "Partition 1 (card.img)");
    EXPECT_EQ(madeIn["English"][TPlace(18432, dtPartitionImage, int(rtByUnallocatedSpace))], "Unallocated Space 0 (card.img)");
    EXPECT_EQ(madeIn["English"][TPlace(10240, dtVirtualPartition, int(rtUnknown))], "Virtual Partition 1");
    // Made in English, switched: every name as made in the other language; and back.
    for (const auto& [from, to] : {std::pair{"English", "Russian"}, std::pair{"Russian", "Arabic"}, std::pair{"Arabic", "English"}}) {
        imagetest::Session session;
        ASSERT_TRUE(LoadLanguage(from));
        MountAndName(card);
        ASSERT_TRUE(LoadLanguage(to));
        Drives.UpdateLanguage();
        std::map<TPlace, std::string> switched;
        for (const TDriveInfo& d : Drives.List) switched[{d.FirstSector, d.DriveType, int(d.ReceivedType)}] = d.Caption;
        EXPECT_EQ(switched, madeIn[to]) << from << " to " << to;
    }
    LoadLanguage("English");
    davensil::platform::SetDeviceRoot(root);
}
