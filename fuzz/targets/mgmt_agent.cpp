// The management client's Connect and one call against the agent simulator, whose answers
// come from the input where the input says so: the version reply, the session-key reply (its
// text enciphered under the agent key, as an agent sends it, so the text reaches the parser
// of the agent's fields) and the result of the one call. Connect answers 1 or -1, a call on
// a connection that failed sends nothing, and no answer of the agent is read past its end
// (the sanitizers watch the decoders).
//
// Input: a flag byte (bits 0-1: the agent version, 4199, 4200, 4201 or 4300; bit 2: the
// version reply is scripted; bit 3: the session-key text is scripted; bits 4-6: the call),
// then the version reply and the session-key text, each a two-byte little-endian length and
// its bytes, then the call's result bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/vstring.h"
#include "fuzz/fuzz_support.h"
#include "mgmt/vsmp_interface.h"
#include "mgmt/vsmp_process_records.h"
#include "mgmt/vsmp_records.h"
#include "tests/support/agent_sim/agent_sim.h"
#include "tests/support/captured_messages.h"

using qk::fuzz::check;
using qk::test::agent::AgentSim;

namespace {

constexpr std::uint32_t kVersions[] = {4199, 4200, 4201, 4300};
constexpr std::uint32_t kCalls[] = {kVsmpGetMissFailJobs, kVsmpGetSystemInfo, kVsmpGetLastError,
                                    kVsmpGetRPCVersion,   kVsmpGetProgress,   kVsmpGetProcInfo,
                                    kVsmpGetOperRequest,  kVsmpGetPrinterList};

std::string be32(std::uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    return std::string(b, 4);
}

// The one call; its answer.
int call(VSMPInterface& agent, std::uint32_t procedure) {
    switch (procedure) {
        case kVsmpGetMissFailJobs: {
            unsigned missed = 0, failed = 0;
            return agent.GetMissFailJobs(missed, failed);
        }
        case kVsmpGetSystemInfo: {
            VSMPSystemInfo info;
            return agent.GetSystemInfo(info);
        }
        case kVsmpGetLastError: {
            std::string text;
            unsigned number = 0;
            return agent.GetLastError(text, number);
        }
        case kVsmpGetRPCVersion: {
            VSMPRPCInfo info;
            return agent.GetRPCVersion(info);
        }
        case kVsmpGetProgress: {
            VSMPProgressInfo progress;
            return agent.GetProgress(7, &progress);
        }
        case kVsmpGetProcInfo: {
            auto list = std::make_unique<_VSMPProcessList>();
            return agent.GetProcInfo(1, 2, list.get());
        }
        case kVsmpGetOperRequest: {
            _VSMPOperRequest request;
            return agent.GetOperRequest(7, &request);
        }
        default: {
            auto list = std::make_unique<_VSMPPrinterList>();
            return agent.GetPrinterList(1, list.get());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    const std::string versionReply(in.counted16());
    std::string keyText(in.counted16());
    const std::string result(in.rest());
    const std::uint32_t procedure = kCalls[(flags >> 4) & 7];

    AgentSim sim(kVersions[flags & 3]);
    if (flags & 4) sim.setHook(kVsmpGetRPCVersion, [versionReply](const std::string&) -> std::optional<std::string> {
        return versionReply;
    });
    if (flags & 8) {
        keyText += '\0';
        AgentSim::blowfish(keyText, qk::test::agent::kAgentKeyText, true);
        const std::string reply = be32(static_cast<std::uint32_t>(keyText.size())) + keyText + be32(1);
        sim.setHook(kVsmpGetTempSessionKey, [reply](const std::string&) -> std::optional<std::string> { return reply; });
    }
    if (procedure != kVsmpGetRPCVersion || !(flags & 4))
        sim.setHook(procedure, [result](const std::string&) -> std::optional<std::string> { return result; });

    qk::test::CapturedMessages messages;  // refusals are logged; they stay out of the output
    VSMPConnectInfo info;
    info.host = "127.0.0.1";
    info.protocol = "tcp";
    info.port = static_cast<std::uint16_t>(sim.port());
    {
        VSMPInterface agent(&info, nullptr);
        const int connected = agent.Connect();
        check(connected == 1 || connected == -1, "Connect answered neither 1 nor -1");
        check(agent.IsConnected() == (connected == 1), "the connection state does not follow Connect");
        const std::size_t callsBefore = sim.calls().size();
        call(agent, procedure);
        if (connected != 1)
            check(sim.calls().size() == callsBefore, "a call went out on a connection that failed");
        agent.Disconnect();
    }
    return 0;
}
