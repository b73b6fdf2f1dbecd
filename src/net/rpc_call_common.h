// What the direct call (net/rpc_client.h) and the packet call (net/rpc_packet_call.h)
// share: the call record built in the client's buffer, and the reply's status read back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "net/clnt_stat.h"
#include "net/rpc_client.h"
#include "net/rpc_msg.h"
#include "net/xdr.h"

namespace qk::net {

// Encodes the header (next transaction id, the client's program, version, credentials and
// verifier) and the arguments into the client's stream, then the record's size as its
// first word: RPC_SUCCESS with *size, RPC_CANTENCODEARGS, or the stream's error code when
// the arguments' filter set one.
clnt_stat encode_call(client* c, unsigned long proc, xdrproc_t xargs, char* args, std::int32_t* size);

// Enciphers (calls) or deciphers (replies) `length` bytes in place with the client's message
// cipher: true, also where the client has none; false when the cipher has no key.
bool message_crypt(clntpri* p, char* data, unsigned length, bool encipher);

// The status of a decoded reply: direction, denied and accepted states, then for success the
// verifier taken over as credentials (when it has a flavour) and the results decoded.
clnt_stat map_reply(client* c, rpc_msg& reply, xdrproc_t xres, char* res);

// The verifier body decoded from a reply belongs to the call until a new authentication
// object takes it over.
struct ReplyVerifier {
    explicit ReplyVerifier(opaque_auth& a) : verifier(a) {}
    ~ReplyVerifier() {
        std::free(verifier.body);
        verifier.body = nullptr;
    }
    ReplyVerifier(const ReplyVerifier&) = delete;
    ReplyVerifier& operator=(const ReplyVerifier&) = delete;
    opaque_auth& verifier;
};

// Limits a stream to the bytes of the received record while a reply is decoded, so no
// field is read from what the buffer held before.
struct StreamLimit {
    StreamLimit(xdr* x, std::uint32_t limit) : stream(x), saved(x->size) {
        stream->size = std::min(saved, limit);
    }
    ~StreamLimit() { stream->size = saved; }
    StreamLimit(const StreamLimit&) = delete;
    StreamLimit& operator=(const StreamLimit&) = delete;
    xdr* stream;
    std::uint32_t saved;
};

}  // namespace qk::net
