// The reads a drive listing makes of the devices it serves: each on a thread of its own, waited
// for a bounded time while pending messages are handled; a device that does not answer in time
// is read no more and its bytes read as zeros.
#include <algorithm>
#include <cstring>

#include "common/uHost.h"
#include "engine/e_uSectorReader.h"
#include "platform/pDevices.h"

namespace {
thread_local TListingReads* ActiveListing = nullptr;
}  // namespace

TListingReads::TListingReads() : Outer_(ActiveListing) { ActiveListing = this; }
TListingReads::~TListingReads() { ActiveListing = Outer_; }

void TListingReads::Serve(const std::string& Drive) {
    if (!Drive.empty() && std::find(Served_.begin(), Served_.end(), Drive) == Served_.end()) Served_.push_back(Drive);
}

bool TListingReads::Silent(const std::string& Drive) const {
    return std::find(Silent_.begin(), Silent_.end(), Drive) != Silent_.end();
}

TListingReads* TListingReads::Innermost() { return ActiveListing; }

TListingReads* TListingReads::For(const std::string& Drive) {
    for (TListingReads* l = ActiveListing; l; l = l->Outer_)
        if (std::find(l->Served_.begin(), l->Served_.end(), Drive) != l->Served_.end()) return l;
    return nullptr;
}

uint32_t TListingReads::Read(const std::string& Drive, uint64_t Offset, void* Buffer, size_t Bytes) {
    std::memset(Buffer, 0, Bytes);
    if (Silent(Drive)) return 0;
    // What the handlers run meanwhile read is read as it always is.
    const int64_t got = davensil::platform::ReadDeviceWithin(Drive, Offset, Buffer, Bytes,
                                                             davensil::platform::kDeviceAnswerBoundMs, [] {
                                                                 struct Aside {
                                                                     TListingReads* listing = ActiveListing;
                                                                     Aside() { ActiveListing = nullptr; }
                                                                     ~Aside() { ActiveListing = listing; }
                                                                 } aside;
                                                                 ProcessMessages();
                                                             });
    if (got < 0) {
        Silent_.push_back(Drive);
        return 0;
    }
    return uint32_t(std::min<int64_t>(got, int64_t(Bytes)));
}
