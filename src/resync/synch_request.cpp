// The two fills of a synch request: from the agent's record of a vault and a task, or from
// an open session.
#include <algorithm>

#include "core/precondition.h"
#include "diag/verror.h"
#include "mgmt/registration_records.h"
#include "mgmt/vsmp_agent_registration_records.h"
#include "records/other_requests.h"
#include "requests/field_text.h"
#include "session/session.h"

namespace {

// The safeset service's RPC program.
constexpr std::uint32_t kSafesetProgram = 600000001;

}  // namespace

// The caller must have pointed `safesets` at a set of its own beforehand, as the chosen numbers
// are written through it. False means that the first address was too long, and the request is then
// unchanged.
bool synchreq::init(const std::string& workFolder, const _VSMPVaultConnectionInfo& connection,
                    const TaskInfo_t& task, const std::set<unsigned>& chosen,
                    const std::string& alternateComputerId, const std::string& originalTaskName) {
    qk::require(safesets != nullptr, "synchreq->safesets != NULL");
    const std::string& address = connection.addresses[0];
    if (address.size() >= sizeof coninf.address) return false;  // never cut: another host

    // Clears what this fill does not set, such as pbookentry and timeout, so nothing of an earlier
    // use remains. It has to follow the address check, or a refusal would already have wiped the
    // old definition.
    coninf = condef{};
    condef& cd = coninf;
    job::put_field(cd.address, address);
    job::put_field(cd.account, connection.accountName);
    job::put_field(cd.username, connection.userName);
    job::put_field(cd.password, connection.password);
    job::put_field(cd.taskname, task.m_taskName);
    job::put_field(cd.regtaskname, originalTaskName.empty() ? task.m_taskName : originalTaskName);
    job::put_field(cd.transport, "TCP");
    job::put_field(cd.protocol, "BRTP");
    // The definition holds ten ports; a count beyond them would read past the list.
    const std::uint32_t ports = std::min<std::uint32_t>(connection.numPorts, VSMP_MAX_PORTLIST);
    // A count of 4000000000 has become 10, so i runs from 0 to 9; with a count of 2, the slots
    // from 2 on keep the zeros of the reset.
    for (std::uint32_t i = 0; i < ports; ++i)
        cd.ports[i] = static_cast<std::int32_t>(connection.ports[i]);
    cd.nports = static_cast<std::int32_t>(ports);
    cd.prognum = kSafesetProgram;
    cd.retryperiod = static_cast<std::int32_t>(connection.reconnectionPeriod);
    cd.retrydelay = static_cast<std::int32_t>(connection.reconnectionTimeout);
    job::put_field(cd.taskid, task.m_taskIdString);
    job::put_field(cd.computername, task.m_computerIdString);
    job::put_field(cd.taskvaultid, task.m_vaultIdString);
    job::put_field(cd.vaultid, task.m_vaultIdString);
    job::put_field(cd.computerid, task.m_computerIdString);
    job::put_field(cd.taskcomputerid,
                   alternateComputerId.empty() ? task.m_computerIdString : alternateComputerId);

    datadir = workFolder;
    job::put_field(taskname, task.m_taskName);
    *safesets = chosen;
    return true;
}

// Takes over the session's whole connection definition and reads the task name from that copy.
// `safesets` is not touched, so it need not be set; the session must not be null.
bool synchreq::init(const std::string& workFolder, ss* session) {
    try {
        coninf = session->cd;
        datadir = workFolder;
        job::put_field(taskname, std::string_view(coninf.taskname));
        return true;
    } catch (VError* e) {
        // The error arrives as a pointer that this handler has to free; the caller learns only
        // that the fill failed.
        delete e;
        return false;
    }
}
