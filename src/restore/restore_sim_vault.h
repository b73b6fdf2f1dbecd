// The simulated vault of a whole restore on the loopback interface: status and login, the
// registration service that validates the computer and the task, the safeset steps and the
// data procedures. A one-way vault (session type 16) answers tables and data as they are
// asked for; any other (type 4) streams the safeset after the one-way restore. The restore
// fixture's save sets are served as they are, and a metadata-only one under 3002.
//
// Header-only, for the test programs and benchmarks that link the vault simulator.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "restore/restore_fixture.h"
#include "tests/support/vault_sim/registration_procedures.h"
#include "tests/support/vault_sim/safeset_data_procedures.h"
#include "tests/support/vault_sim/safeset_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"
#include "tests/support/vault_sim/served_save_set.h"
#include "tests/support/vault_sim/vault_sim.h"

namespace qk::test::restore_fixture {

struct SimVault {
    // `sessionMode`: the mode the handshake agrees (none: the one the client asks for);
    // `version`: the vault's version word in its status reply (none: the simulator's).
    explicit SimVault(bool oneWay, std::optional<int> sessionMode = std::nullopt,
                      std::optional<std::uint32_t> version = std::nullopt)
        : oneWay(oneWay), procedures(dispatcher), registration(dispatcher), steps(dispatcher), data(dispatcher) {
        vault::SafesetAnswers answers = procedures.answers();
        if (version) answers.value1 = *version;
        answers.statusex = static_cast<std::uint8_t>(oneWay ? 1 : 0);
        procedures.setAnswers(answers);
        vault::VaultSim::Options options;
        options.dispatcher = &dispatcher;
        vault::HandshakeOptions handshake;
        handshake.sessionMode = sessionMode;
        options.handshake = handshake;
        options.streamer = data.streamer();
        sim = std::make_unique<vault::VaultSim>(std::move(options));
    }

    // The client's largest data block under the simulator's default message size.
    static std::int32_t maxdata() { return vault::maxdata_for(32768); }

    // The save set as the vault sends it: its file-set header in the open reply, then its
    // tables and data (type 16) or its stream (type 4; a one-way vault streams nothing on
    // its own).
    void serve(const SaveSet& set) { serve(vault::served_save_set(set.folder, set.name, set.setBlock, maxdata())); }
    void serve(const vault::ServedSaveSet& served) {
        vault::DataAnswers answers;
        answers.openHeader = served.header;
        data.setAnswers(answers);
        if (oneWay)
            data.serveTables(served.tables);
        else
            data.serve(served.stream);
    }
    // With the metadata-only form of the same safeset for a metadata-only restore.
    void serve(const SaveSet& full, const SaveSet& metadata) {
        serve(full);
        const vault::ServedSaveSet meta =
            vault::served_save_set(metadata.folder, metadata.name, metadata.setBlock, maxdata(), false);
        if (oneWay)
            data.serveMetadataTables(meta.tables);
        else
            data.serveMetadata(meta.stream);
    }

    const bool oneWay;
    vault::RpcDispatcher dispatcher;
    vault::SafesetProcedures procedures;
    vault::RegistrationProcedures registration;
    vault::SafesetSteps steps;
    vault::SafesetDataProcedures data;
    std::unique_ptr<vault::VaultSim> sim;  // last: stopped before the procedures go
};

}  // namespace qk::test::restore_fixture
