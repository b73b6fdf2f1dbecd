// Remote operator requests through the local agent service.
#include "mgmt/operator_request_client.h"

#include <optional>

#include "mgmt/vsmp_interface.h"
#include "os/host_settings.h"
#include "os/operator_agent_exchange.h"

namespace {

// Carries an operator request to the agent service and later brings the answer back, as two
// callbacks handed to the operating-system layer. Each callback opens its own connection and
// closes it again, so the two share nothing but the process id that names the request. Both take
// their settings from mgmt_agent_connect_info, which prefers the override held here for the whole
// process.
std::optional<VSMPConnectInfo>& agent_settings_override() {
    static std::optional<VSMPConnectInfo> settings;
    return settings;
}

// Posts the request: connect, procedure 17, disconnect. The connection is not kept while
// the operator thinks.
bool post_request(unsigned pid, const OperatorRequest& request) {
    const VSMPConnectInfo info = mgmt_agent_connect_info();
    VSMPInterface agent(&info, nullptr);
    if (agent.Connect() < 1) return false;
    _VSMPOperRequest record;
    record.requestId = request.requestId;
    record.type = request.type;
    record.prompt = request.prompt.c_str();
    record.options = request.options.c_str();
    // The names differ across the two records: the default index travels as optionArgument and the
    // flags as answerSize.
    record.optionArgument = request.defaultIndex;
    record.answerSize = request.flags;
    // The result is kept until after Disconnect, so a refused post closes its connection too.
    const int accepted = agent.SetOperRequest(pid, &record);
    agent.Disconnect();
    return accepted >= 1;
}

// Fetches the answer once the agent has announced it: connect, procedure 20, disconnect.
bool fetch_answer(unsigned pid, std::string& answer) {
    const VSMPConnectInfo info = mgmt_agent_connect_info();
    VSMPInterface agent(&info, nullptr);
    if (agent.Connect() < 1) return false;
    VString text;
    agent.GetOperResult(pid, text);
    agent.Disconnect();
    // Written only after a successful connect; otherwise the caller's text stays as it was.
    answer = static_cast<const char*>(text);
    return true;
}

}  // namespace

void mgmt_set_agent_connect_info(const VSMPConnectInfo* info) {
    if (info != nullptr)
        agent_settings_override() = *info;
    else
        agent_settings_override().reset();
}

VSMPConnectInfo mgmt_agent_connect_info() {
    if (agent_settings_override()) return *agent_settings_override();
    VSMPConnectInfo info;
    info.host = "127.0.0.1";
    info.protocol = "tcp";
    sys_getregstr(host_setting::kAgentPortName, info.service, host_setting::kAgentPortNameDefault);
    unsigned port = host_setting::kAgentPortNumberDefault;
    sys_getregnum(host_setting::kAgentPortNumber, &port, host_setting::kAgentPortNumberDefault);
    // A registry number of 66344 (65536 + 808) gives port 808.
    info.port = static_cast<std::uint16_t>(port & 0xFFFF);
    return info;
}

void mgmt_register_operator_exchange() {
    sys_setRemoteOperatorExchange(sys_agentOperatorExchange({post_request, fetch_answer}));
}
