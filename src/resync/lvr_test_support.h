// Simulated vaults for the alternate-vault step's tests: several vaults share one port on
// 127.0.0.1, 127.0.0.2, ...; each has its safeset service, safeset steps and registration
// service, and is scripted with its id, its features, its backup status, its alternates and
// its list of the task's synch entries. The fixture's request is a task MYTASK whose
// preferred vault is the first simulator.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "formats/synch_set.h"
#include "job/job_setup_fixture.h"
#include "records/request.h"
#include "resync/resync_test_support.h"
#include "session/session.h"
#include "session/session_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_sim/registration_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"

namespace qk::resync::test {

inline constexpr std::uint32_t kLvrAssignProc = 3;
inline constexpr std::uint32_t kLvrSynchListProc = 15;
inline constexpr std::uint32_t kLvrReleaseProc = 23;
inline constexpr std::uint32_t kLvrTimeConfigProc = 31;
inline constexpr std::uint32_t kLvrAlternatesProc = 3000;
inline constexpr std::uint32_t kLvrVaultStatusProc = 3001;
inline constexpr std::uint32_t kLvrTaskStatusProc = 3003;
inline constexpr std::uint32_t kLvrUploadListProc = 420013;

// A synch entry kept on a vault, as the vault lists it.
inline constexpr unsigned kLvrServerEntry = 0x10204;

// The task files of MYTASK that a vault's task check reads, in the work folder.
inline void lvr_write_task_files(qk::test::TempDir& work) {
    work.write("MYTASK.kpc", std::string(qk::test::kTaskHeader) + "Backup {\r\n  Destination = server1\r\n}\r\n");
    work.write("Global.kpc", std::string(qk::test::kTaskHeader) + "Server1 {\r\n  Computername = host\r\n}\r\n");
}

// A request for the task MYTASK in the work folder on the vault at `address` (the port of
// the simulators), registered on the vault `vaultId`, with the default reconnection settings.
inline void lvr_fill_request(req& r, const qk::test::TempDir& work, int port, const char* address,
                             const char* vaultId) {
    r.coninf = qk::test::vault::vault_definition(port);
    std::strcpy(r.coninf.address, address);
    r.coninf.retryperiod = 1800;
    r.coninf.retrydelay = 60;
    r.datadir = work.path().string() + "/";
    std::strcpy(r.taskname, "MYTASK");
    qk::test::vault::vault_task_ids(r.coninf, "MYTASK", vaultId);
}

// The reply of an alternate-vault backup status query (vault level 3001, task level 3003):
// a token, the status (above 0: the task may back up there) and the result 1.
inline qk::test::vault::ScriptedReply lvr_status_reply(std::uint32_t value) {
    return {qk::test::vault::AcceptState::Success,
            qk::net::test::counted("token") + qk::net::test::be32(value) + qk::net::test::be32(1)};
}

// The reply listing the task's synch entries `numbers` as kept on the vault (one page; at
// most 15).
inline qk::test::vault::ScriptedReply lvr_synch_list_reply(const std::vector<unsigned>& numbers) {
    qk::test::vault::XdrOut out;
    out.i32(static_cast<std::int32_t>(numbers.size()));
    for (unsigned n : numbers) {
        qk::test::vault::WireSynchEntry e;
        e.synchnum = n;
        e.peripheral = kLvrServerEntry;
        e.location = "/" + std::to_string(n);
        write_synch_entry(out, e, qk::test::vault::kSafesetVersion);
    }
    return {qk::test::vault::AcceptState::Success, out.bytes()};
}

// One simulated vault.
class LvrSim {
  public:
    LvrSim(const std::string& address, int port, const std::string& vaultId) : address(address) {
        namespace vault = qk::test::vault;
        vault::SafesetAnswers a = procedures.answers();
        a.vaultid = vaultId;
        procedures.setAnswers(a);
        dispatcher.add(vault::kSafesetProgram, vault::kSafesetVersion, kLvrTimeConfigProc,
                       [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse& response) {
                           response.reply().state = vault::AcceptState::Success;
                       });
        vault::VaultSim::Options options;
        options.dispatcher = &dispatcher;
        options.handshake = vault::HandshakeOptions{};
        options.bindAddress = address;
        options.port = port;
        sim = std::make_unique<vault::VaultSim>(std::move(options));
        setup(true, {});
        status(0);
    }

    // The features (with or without the alternate-vault capability) and the alternates it
    // names; the vault-level status it answers.
    void setup(bool lvr, std::vector<std::pair<std::string, std::uint16_t>> alternates) {
        qk::test::vault::RegistrationAnswers a;
        if (lvr) a.features = {{"AlternateVaultList", "1"}};
        a.alternateVaults = std::move(alternates);
        registration.setAnswers(a);
    }
    void status(std::uint32_t value) { registration.script(kLvrVaultStatusProc, lvr_status_reply(value)); }
    // The task's synch entries the vault lists (one page; at most 15).
    void lists(const std::vector<unsigned>& numbers) { steps.script(kLvrSynchListProc, lvr_synch_list_reply(numbers)); }
    void refuse(std::uint32_t proc) {
        steps.script(proc, qk::test::vault::ScriptedReply{qk::test::vault::AcceptState::Success, qk::net::test::be32(0)});
    }
    void fault(qk::test::vault::HandshakeFault f) {
        qk::test::vault::HandshakeOptions h;
        h.fault = f;
        sim->setHandshake(h);
    }
    int tries() const { return sim->connections(); }
    // Packets the vault took for ones it had: it drops them and never answers their calls.
    long dropped() const { return sim->stats().duplicates; }
    // `fd` is a connection to this vault, and the vault has dropped a packet since it had
    // dropped `before`.
    bool droppedACallOn(int fd, long before) const {
        return qk::net::test::peer_address(fd) == address && dropped() > before;
    }

    std::string address;
    qk::test::vault::RpcDispatcher dispatcher;
    qk::test::vault::SafesetProcedures procedures{dispatcher};
    qk::test::vault::SafesetSteps steps{dispatcher};
    qk::test::vault::RegistrationProcedures registration{dispatcher};
    std::unique_ptr<qk::test::vault::VaultSim> sim;
};

// A preferred vault (127.0.0.1, "VLT-P") and two alternates (127.0.0.2 "VLT-A", 127.0.0.3
// "VLT-B") on one port; the request is made by the test (its kind decides the record).
class LvrTest : public qk::session::test::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        vaults.push_back(std::make_unique<LvrSim>("127.0.0.1", 0, "VLT-P"));
        const int port = vaults[0]->sim->port();
        vaults.push_back(std::make_unique<LvrSim>("127.0.0.2", port, "VLT-A"));
        vaults.push_back(std::make_unique<LvrSim>("127.0.0.3", port, "VLT-B"));
        lvr_write_task_files(work);
        write_synch(task_file("SYNCH.DAT"), {});
    }
    void TearDown() override {
        if (request != nullptr && request->pss != nullptr) ss_disconnect(request->pss, nullptr, nullptr, nullptr);
        if (request != nullptr) request->pss = nullptr;
        packetTime.waits.endTimeOutsWhen(nullptr);  // it may ask the vaults, which go first
        SessionTest::TearDown();
    }
    // Makes the request of the test, of the record type R, for the task on the first vault;
    // a session the previous request kept is ended.
    template <class R>
    R& make_request() {
        if (request != nullptr && request->pss != nullptr) ss_disconnect(request->pss, nullptr, nullptr, nullptr);
        auto r = std::make_unique<R>();
        R& out = *r;
        request = std::move(r);
        lvr_fill_request(out, work, vaults[0]->sim->port(), "127.0.0.1", "VLT-P");
        return out;
    }
    // The preferred vault names both alternates.
    void both_alternates() {
        const auto port = static_cast<std::uint16_t>(vaults[0]->sim->port());
        vaults[0]->setup(true, {{"127.0.0.2", port}, {"127.0.0.3", port}});
    }
    std::string task_file(const std::string& name) const { return (work.path() / "MYTASK" / name).string(); }
    std::string session_address() const {
        return request->pss == nullptr ? "(none)" : std::string(request->pss->cd.address);
    }
    std::size_t count(int id, char severity, std::string_view fragment = {}) const {
        return messages.count(id, "RSYN", severity, fragment);
    }
    // The synch numbers a synch file holds.
    static std::vector<unsigned> numbers(const std::string& path) {
        std::vector<unsigned> out;
        for (const VSynchEntry& e : read_synch(path)) out.push_back(e.m_synchnum);
        return out;
    }

    std::vector<std::unique_ptr<LvrSim>> vaults;
    qk::test::TempDir work;
    std::unique_ptr<req> request;
};

}  // namespace qk::resync::test
