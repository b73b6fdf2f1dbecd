// Packets from the vault: any bytes as one received packet. Parsing either refuses them
// with the packet error or gives a packet whose lengths agree with the bytes; a packet
// built again from what was parsed has the same bytes; its piggy-back entries are refused
// beyond two and otherwise act on a connection state without reading past them; a
// packet accepted into the receive store keeps the numbering.
//
// Input: the packet's bytes as they arrive.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/conn_error.h"
#include "net/conn_mgr.h"
#include "net/packet.h"
#include "net/packet_timing.h"

using qk::fuzz::check;

namespace {

class FuzzConnMgr : public ConnMgr {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        qk::net::set_packet_sleep([](int) {});  // the sender's pause is not wanted here
        return true;
    }();
    (void)quiet;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<RawPacket> p;
    try {
        p = std::make_unique<RawPacket>(bytes.data(), static_cast<int>(bytes.size()));
    } catch (const VI18NConnError& e) {
        check(e.getVal() == PCKHDR_INITIAL_ERRVAL, "packet error code");
        return 0;
    }
    check(p->pckLen() == static_cast<int>(size), "total length");
    check(p->pckHdrLen() > 0 && p->pckHdrLen() <= p->pckLen(), "header length");
    check(p->dataLength() == p->pckLen() - p->pckHdrLen(), "data length");
    check(p->dataLength() == 0 ||
              std::memcmp(p->bytes(), bytes.data() + p->pckHdrLen(), static_cast<std::size_t>(p->dataLength())) == 0,
          "data bytes");

    const int hdrLen = p->pckHdrLen();
    const bool plain = hdrLen >= 24 && (hdrLen - 24) % 4 == 0 && p->header().word(3) == 1 && p->header().word(4) != 0;
    if (plain) {
        const CompositePacket again(p->bytes(), p->dataLength(), p->pckNo(), p->addHdr(), p->addHdrLen());
        check(std::string(again.bytes(), static_cast<std::size_t>(again.length())) == bytes, "rebuilt bytes", bytes);
    }

    FuzzConnMgr state;
    try {
        state.createRecvPBHdr(p.get(), 0);
        check(p->addHdrLen() <= 16, "more than two entries accepted");
        bool expect = false;
        state.createSendPBHdr(&expect, 0);
        if (const OOBHandler* h = state.pbHdr(0)) check(h->length() <= 16, "answers beyond two entries");
        std::unique_ptr<Packet> owned = std::move(p);
        const int number = owned->pckNo();
        state.recvMap().store(owned, number);
        check(number == 1 || number == 0, "stored out of sequence");
    } catch (const VI18NConnError& e) {
        check(e.getVal() == PCKHDR_INITIAL_ERRVAL, "entry or store error code");
    }
    return 0;
}
