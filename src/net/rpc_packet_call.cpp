// The RPC call over the packet transport.
#include "net/rpc_packet_call.h"

namespace {
qk::net::PacketCallWaits& waits() {
    static qk::net::PacketCallWaits w;
    return w;
}
}  // namespace

namespace qk::net {
PacketCallWaits packet_call_waits() { return waits(); }
void reset_packet_call_waits() { waits() = PacketCallWaits{}; }
}  // namespace qk::net

int getTimeToWaitForServer() { return 180; }

const char* _brtp_procnum_to_string(unsigned long) { return "UNKNOWN"; }

clnt_stat clnt_call(client* c, unsigned long proc, xdrproc_t xargs, char* args, xdrproc_t xres, char* res,
                    int timeout, unsigned long) {
    return clnt_call(c, proc, xargs, args, xres, res, timeout);
}
