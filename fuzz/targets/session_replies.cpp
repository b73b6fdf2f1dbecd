// The session's status, extended status and login replies as a vault sends them over packets:
// the vault simulator (handshake, packets, RPC records written from their layouts) answers
// those three procedures with the input's result bytes inside well-formed replies. A session
// is connected (its connect asks the status too) and kept for the next input while it works.
// Each call answers 1 or 0; a status answered 1 is valid and one answered 0 is not; a login
// answered 1 had a positive result word from the vault.
//
// Input: a flag byte (bit 0: connect anew first), then the status results and the extended
// status results, each a two-byte little-endian length and its bytes, then the login results.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/clnt_conn_mgr.h"
#include "net/packet_timing.h"
#include "net/poll_wait.h"
#include "net/rpc_packet_call.h"
#include "records/connection_definition.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "session/login.h"
#include "session/session.h"
#include "session/session_clock.h"
#include "session/session_status.h"
#include "tests/support/captured_messages.h"
#include "tests/support/vault_sim/rpc_dispatcher.h"
#include "tests/support/vault_sim/safeset_procedures.h"
#include "tests/support/vault_sim/vault_definition.h"
#include "tests/support/vault_sim/vault_sim.h"

using qk::fuzz::check;
namespace vault = qk::test::vault;

namespace {

// The result bytes of the three procedures, read on the simulator's thread.
struct Replies {
    std::mutex lock;
    std::string status, statusex, login;
};

struct Vault {
    Vault() : procedures(dispatcher) {
        vault::VaultSim::Options options;
        options.dispatcher = &dispatcher;
        options.handshake = vault::HandshakeOptions{};
        sim = std::make_unique<vault::VaultSim>(std::move(options));
        for (const auto& entry : {std::pair{0u, &Replies::status}, std::pair{28u, &Replies::statusex},
                                  std::pair{1u, &Replies::login}}) {
            std::string Replies::*text = entry.second;
            dispatcher.add(vault::kSafesetProgram, vault::kSafesetVersion, entry.first,
                           [this, text](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse& response) {
                               std::lock_guard guard(replies.lock);
                               response.reply().results.raw(replies.*text);
                           });
        }
        cd = vault::vault_definition(sim->port());
    }

    vault::RpcDispatcher dispatcher;
    vault::SafesetProcedures procedures;
    std::unique_ptr<vault::VaultSim> sim;
    Replies replies;
    condef cd;
    ss* session = nullptr;
};

Vault& the_vault() {
    static Vault* v = [] {
        // No real waits: sleeps end at once and the packet layer's second is short.
        ss_set_sleep([](int) {});
        qk::net::set_packet_sleep([](int) {});
        qk::net::set_packet_second(std::chrono::milliseconds(10));
        qk::net::set_poll_wait([](pollfd* fds, nfds_t n, int seconds) { return ::poll(fds, n, seconds * 10); });
        return new Vault;
    }();
    return *v;
}

void drop_session(Vault& v) {
    if (v.session != nullptr) ss_disconnect(v.session, nullptr, nullptr, nullptr);
    v.session = nullptr;
    ClntConnMgr* mgr = ClntConnMgr::Instance();
    mgr->resetState();
    mgr->releaseTransport();
    mgr->m_pProgress = nullptr;
    mgr->m_connectionId = 0;
    qk::net::reset_packet_call_waits();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Vault& v = the_vault();
    qk::fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    {
        std::lock_guard guard(v.replies.lock);
        v.replies.status = in.counted16();
        v.replies.statusex = in.counted16();
        v.replies.login = std::string(in.rest());
    }
    qk::test::CapturedMessages messages;  // refusals are logged; they stay out of the output
    if ((flags & 1) || v.session == nullptr) {
        drop_session(v);
        v.session = ss_connect(&v.cd, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
        if (v.session == nullptr) {
            drop_session(v);
            return 0;
        }
    }
    statusdef status;
    const int statusRc = ss_status(v.session, &status, true);
    check(statusRc == 0 || statusRc == 1, "the status answered neither 1 nor 0");
    check(v.session->statusvalid == (statusRc == 1 ? 1 : 0), "the status's validity does not follow its answer");
    statusdefex extended;
    const int extendedRc = ss_statusex(v.session, &extended);
    check(extendedRc == 0 || extendedRc == 1, "the extended status answered neither 1 nor 0");
    isotime start{};
    const int loginRc = ss_login(v.session, &v.cd, &start, nullptr);
    check(loginRc == 0 || loginRc == 1, "the login answered neither 1 nor 0");
    if (loginRc == 1) {
        std::lock_guard guard(v.replies.lock);
        const std::string& r = v.replies.login;
        const std::int32_t result = r.size() < 4 ? 0
                                                  : static_cast<std::int32_t>(
                                                        static_cast<std::uint32_t>(static_cast<unsigned char>(r[0])) << 24 |
                                                        static_cast<std::uint32_t>(static_cast<unsigned char>(r[1])) << 16 |
                                                        static_cast<std::uint32_t>(static_cast<unsigned char>(r[2])) << 8 |
                                                        static_cast<unsigned char>(r[3]));
        check(result > 0, "a login was accepted without a positive result from the vault");
    }
    if (statusRc != 1 || loginRc != 1) drop_session(v);  // a refused session starts anew
    return 0;
}
