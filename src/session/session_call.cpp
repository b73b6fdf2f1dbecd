// One safeset procedure call on a session, and the session's message source.
#include "session/session_call.h"

#include "diag/module_table.h"
#include "net/rpc_packet_call.h"

clnt_stat ss_call(ss* s, unsigned long proc, xdrproc_t xargs, char* args, xdrproc_t xres,
                  char* res, int timeout) {
    const clnt_stat status = clnt_call(s->client, proc, xargs, args, xres, res, timeout,
                                       static_cast<unsigned long>(s->protocol));
    s->rpcsts = status;
    return status;
}

int ss_xdr_none(xdr*, char*) { return 1; }

const std::string& ss_source() {
    static const std::string source = msg_mod2str(static_cast<int>(kSessionModule));
    return source;
}
