// The vault simulator's RPC service.
#include "tests/support/vault_sim/rpc_dispatcher.h"

namespace qk::test::vault {

std::uint32_t XdrIn::u32() { return 0; }
std::uint8_t XdrIn::u8() { return 0; }
std::string XdrIn::text() { return {}; }
std::string XdrIn::raw(std::size_t) { return {}; }

XdrOut& XdrOut::u32(std::uint32_t) { return *this; }
XdrOut& XdrOut::u8(std::uint8_t) { return *this; }
XdrOut& XdrOut::text(const std::string&) { return *this; }
XdrOut& XdrOut::raw(const std::string&) { return *this; }

void RpcDispatcher::add(std::uint32_t prog, std::uint32_t vers, std::uint32_t proc, Procedure procedure) {
    std::lock_guard guard(lock_);
    table_[{prog, vers, proc}] = std::move(procedure);
}
void RpcDispatcher::remove(std::uint32_t prog, std::uint32_t vers, std::uint32_t proc) {
    std::lock_guard guard(lock_);
    table_.erase({prog, vers, proc});
}
std::vector<std::string> RpcDispatcher::dispatch(const std::string&) { return {}; }
PacketSession::Handler RpcDispatcher::packetHandler() {
    return [this](const std::string& data) { return dispatch(data); };
}
std::vector<RpcCall> RpcDispatcher::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}
std::vector<std::string> RpcDispatcher::problems() const {
    std::lock_guard guard(lock_);
    return problems_;
}
std::string RpcDispatcher::replyRecord(std::uint32_t, const RpcReply&, std::uint32_t, std::uint32_t) { return {}; }

}  // namespace qk::test::vault
