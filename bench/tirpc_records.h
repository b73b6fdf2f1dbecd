// The reference of the management records benchmark: two records of the local agent
// service's protocol coded with libtirpc's XDR stream and filters over xdrmem_create, in a
// translation unit of its own (libtirpc's rpc/xdr.h and the project's net/xdr.h declare the
// same names). The records are written here from the protocol's field tables, in wire order.
#pragma once

#include <cstdint>
#include <string>

namespace tirpc_ref {

// The server configuration reply, fields in wire order: field 2, 13 and 14 are numbers, the
// others texts (texts[i] holds the text of the i-th text field on the wire).
struct ServerConfigReply {
    std::string texts[27];
    std::uint32_t field2 = 0;
    std::uint32_t field13 = 0;
    std::uint32_t field14 = 0;
    std::int32_t result = 0;
};

// One task of the registration records.
struct Task {
    std::string taskIdString, computerIdString, vaultIdString, taskName, backupDestination;
    std::uint32_t vmwareUseVcenterFlag = 0;
    std::string vmwareDomainOfUser, vmwareUsername, vmwarePassword, vmwareHost;
    std::uint32_t vmwareHttpsFlag = 0;
};

// The task list reply: the result, then the list (count, extra word, entries).
struct TaskListReply {
    std::int32_t result = 0;
    std::uint32_t count = 0;
    std::uint32_t listExtra = 0;
    Task entries[20];
};

// Encode into `buffer` at the agent version `vers`: the bytes written, or 0 on failure.
unsigned encode(const ServerConfigReply& r, std::uint32_t vers, char* buffer, unsigned size);
unsigned encode(const TaskListReply& r, std::uint32_t vers, char* buffer, unsigned size);
// Decode `size` bytes: true when the record decoded.
bool decode(ServerConfigReply& r, std::uint32_t vers, char* buffer, unsigned size);
bool decode(TaskListReply& r, std::uint32_t vers, char* buffer, unsigned size);

}  // namespace tirpc_ref
