// Tests of the RPC client handle and the direct call against a real TCP peer on the
// loopback interface. The peer's records are written by hand from the record layouts, and
// the enciphered bytes of a secured call are checked against OpenSSL.
#include "net/rpc_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/net_test_support.h"
#include "net/socket_layer.h"
#include "tests/support/captured_messages.h"
#include "tests/support/loopback_tcp_peer.h"

namespace {

using namespace qk::net::test;
using qk::test::LoopbackTcpPeer;
using qk::test::PeerConnection;

// Both numbers go into the created clients and into the hand-written call records, so a record
// compares equal only if the client puts its own program and version into the header.
constexpr unsigned kProg = 600000002;
constexpr unsigned kVers = 6002;

// ---- records written by hand ------------------------------------------------------------

std::string call_record(std::uint32_t xid, std::uint32_t proc, const std::string& args,
                        std::uint32_t credFlavour = 0, const std::string& cred = "") {
    // The words are the xid, direction 0 for a call, RPC version 2, program, version, procedure,
    // then the credentials and an empty verifier. With empty credentials that is 40 bytes before
    // the arguments.
    const std::string body = be32(xid) + be32(0) + be32(2) + be32(kProg) + be32(kVers) + be32(proc) +
                             be32(credFlavour) + counted(cred) + be32(0) + be32(0) + args;
    // The size word counts itself. Two integer arguments make a body of 48 bytes, so the word
    // holds 52, which is also the length of the whole record.
    return be32(static_cast<std::uint32_t>(body.size() + 4)) + body;
}

// Frames a body the caller has laid out itself, for replies that do not fit the accepted or denied
// shape. A body of three words is 12 bytes and gets the size word 16.
std::string with_size(const std::string& body) {
    return be32(static_cast<std::uint32_t>(body.size() + 4)) + body;
}

// After the xid come 1 for a reply and 0 for accepted, then the verifier, and only then the state.
// State 0 means that the tail holds encoded results. With an empty verifier the tail starts at
// byte 28 of the record.
std::string accepted(std::uint32_t xid, std::uint32_t state, const std::string& tail,
                     std::uint32_t verFlavour = 0, const std::string& verBody = "") {
    return with_size(be32(xid) + be32(1) + be32(0) + be32(verFlavour) + counted(verBody) +
                     be32(state) + tail);
}

// The second 1 marks the reply as denied. A denied reply has no verifier, so its state follows at
// once, unlike in an accepted one.
std::string denied(std::uint32_t xid, std::uint32_t state, const std::string& tail) {
    return with_size(be32(xid) + be32(1) + be32(1) + be32(state) + tail);
}

// The xid of a call record.
std::uint32_t xid_of(const std::string& record) {
    // Skips the size word. The bytes are read as unsigned char because a plain char of 0x80 or
    // more could be sign-extended and spoil the higher bits of the result. This works only on a
    // record in clear.
    const auto* p = reinterpret_cast<const unsigned char*>(record.data() + 4);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// ---- arguments and results -------------------------------------------------------------

struct Args {
    int a = 0;
    int b = 0;
};

// One routine serves both directions, since the stream's operation decides whether the fields are
// written or read. A failure on the first field stops the second, and the 0 result tells the call
// that coding failed.
int xdr_args(xdr* x, char* p) {
    auto* args = reinterpret_cast<Args*>(p);
    return xdr_int(x, &args->a) && xdr_int(x, &args->b);
}

struct Results {
    int code = 0;
    std::string text;
};

// The code is coded before the text, so a reply that ends after the code has already set `code`
// when the routine returns 0. The tests therefore look only at the status of such a call.
int xdr_results(xdr* x, char* p) {
    auto* r = reinterpret_cast<Results*>(p);
    return xdr_int(x, &r->code) && xdr_std_string(x, &r->text);
}

int xdr_text_arg(xdr* x, char* p) { return xdr_std_string(x, reinterpret_cast<std::string*>(p)); }

// ---- the client --------------------------------------------------------------------------

client* connect_client(int port, unsigned size = 0) {
    netconfig nc;
    nc.transport = "tcp";
    nc.kind = NC_TPI_COTS;
    char address[16];
    netbuf addr;
    addr.nb_buf = address;
    // `nb_len` goes in as the capacity and comes back as the address length, here 16 both times.
    // The address lives on this stack frame, which is enough because the connect happens inside
    // clnt_tli_create.
    addr.nb_len = addr.nb_max = sizeof address;
    EXPECT_EQ(clnt_svcaddr(&addr, "127.0.0.1", nullptr, port), 16);
    client* c = clnt_tli_create(-1, &nc, &addr, kProg, kVers, size, size);
    EXPECT_NE(c, nullptr);
    return c;
}

// The peer answers within the call's real seconds, however late a loaded machine runs it.
clnt_stat call(client* c, Args args, Results& results, int timeout = 30, unsigned long proc = 3) {
    return clnt_call(c, proc, xdr_args, reinterpret_cast<char*>(&args), xdr_results,
                     reinterpret_cast<char*>(&results), timeout);
}

// The integers travel as big-endian 32-bit words, and -2 in two's complement is 0xFFFFFFFE.
const std::string kArgsBytes = be32(7) + be32(0xFFFFFFFE);  // 7, -2

TEST(RpcDirectCall, ACallIsOneSizedRecordAndItsReplyIsDecoded) {
    // Declared outside the peer's scope because the peer's callback fills it by reference. It must
    // outlive the peer, and it is compared only after that scope has ended.
    std::string received;
    {
        LoopbackTcpPeer peer([&](PeerConnection& conn) {
            received = conn.readRecord();
            conn.write(accepted(xid_of(received), 0, be32(42) + counted("ok")));
            conn.waitClosed();
        });
        client* c = connect_client(peer.port());
        ASSERT_NE(c, nullptr);
        Results r;
        EXPECT_EQ(call(c, {7, -2}, r), RPC_SUCCESS);
        EXPECT_EQ(r.code, 42);
        EXPECT_EQ(r.text, "ok");
        clnt_destroy(c);
    }
    // 44 header bytes and 8 argument bytes.
    EXPECT_EQ(hex(received), hex(call_record(1, 3, kArgsBytes)));
    EXPECT_EQ(received.size(), 52u);
}

// Serves one connection per case: reads a call and answers with the case's reply.
TEST(RpcDirectCall, EveryReplyStateMapsToItsStatus) {
    struct Case {
        std::string (*reply)(std::uint32_t xid);
        clnt_stat status;
    };
    // Lambdas without captures convert to the plain function pointer in Case. Each one takes the
    // xid of the call it answers, so that the status comes from the reply's state and not from a
    // mismatched id.
    const std::vector<Case> cases = {
        {[](std::uint32_t x) { return accepted(x, 1, be32(0) + be32(0)); }, RPC_PROGUNAVAIL},
        {[](std::uint32_t x) { return accepted(x, 2, be32(6000) + be32(6002)); }, RPC_PROGVERSMISMATCH},
        {[](std::uint32_t x) { return accepted(x, 3, be32(0) + be32(0)); }, RPC_PROCUNAVAIL},
        {[](std::uint32_t x) { return accepted(x, 4, be32(0) + be32(0)); }, RPC_CANTDECODEARGS},
        {[](std::uint32_t x) { return accepted(x, 5, be32(0) + be32(0)); }, RPC_SYSTEMERROR},
        {[](std::uint32_t x) { return accepted(x, 6, be32(0) + be32(0)); }, RPC_CANTDECODERES},
        {[](std::uint32_t x) { return denied(x, 0, be32(2) + be32(2)); }, RPC_VERSMISMATCH},
        {[](std::uint32_t x) { return denied(x, 1, be32(1)); }, RPC_AUTHERROR},
        {[](std::uint32_t x) { return denied(x, 2, be32(0)); }, RPC_CANTDECODERES},
        {[](std::uint32_t x) { return with_size(be32(x) + be32(1) + be32(2)); }, RPC_CANTDECODERES},
        // a record in the call direction
        {[](std::uint32_t x) { return with_size(be32(x) + be32(0) + be32(0) + be32(0) + be32(0) + be32(0) + be32(0)); },
         RPC_FAILED},
        // results that do not decode
        {[](std::uint32_t x) { return accepted(x, 0, be32(42)); }, RPC_CANTDECODERES},
        // a size word that claims less than the header: the header is not read past it
        {[](std::uint32_t x) { return be32(12) + be32(x) + be32(1) + be32(0) + be32(0) + be32(0) + be32(0); },
         RPC_CANTDECODERES},
    };
    // Counts the connections served, which ties connection i to case i. This holds because the
    // loop below destroys one client before it connects the next; overlapping clients could be
    // served out of order.
    std::atomic<int> next{0};
    LoopbackTcpPeer peer(
        [&](PeerConnection& conn) {
            const std::string got = conn.readRecord();
            conn.write(cases[static_cast<std::size_t>(next++)].reply(xid_of(got)));
            conn.waitClosed();
        },
        static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        client* c = connect_client(peer.port());
        ASSERT_NE(c, nullptr);
        Results r;
        EXPECT_EQ(call(c, {1, 2}, r), cases[i].status) << "case " << i;
        clnt_destroy(c);
    }
}

// The callback returns after reading the call, which ends the connection without a reply. The
// client must report the closed connection instead of waiting out its 30 seconds.
TEST(RpcDirectCall, APeerThatClosesGivesClosed) {
    LoopbackTcpPeer peer([](PeerConnection& conn) { conn.readRecord(); });
    client* c = connect_client(peer.port());
    Results r;
    EXPECT_EQ(call(c, {1, 2}, r), RPC_CLOSED);
    clnt_destroy(c);
}

TEST(RpcDirectCall, AReplyInPiecesWaitsForEachPiece) {
    LoopbackTcpPeer peer([](PeerConnection& conn) {
        const std::string got = conn.readRecord();
        const std::string reply = accepted(xid_of(got), 0, be32(5) + counted("pieces"));
        // The first cut falls inside the size word, after 2 of its 4 bytes. The second piece
        // brings the other 2 and the next two words, the xid and the direction, and the last piece
        // brings the rest. The pauses give the client time to see the pieces apart.
        conn.write(reply.substr(0, 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        conn.write(reply.substr(2, 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        conn.write(reply.substr(12));
        conn.waitClosed();
    });
    client* c = connect_client(peer.port());
    Results r;
    EXPECT_EQ(call(c, {1, 2}, r), RPC_SUCCESS);
    EXPECT_EQ(r.text, "pieces");
    clnt_destroy(c);
}

TEST(RpcDirectCall, AStaleTransactionIdIsAPriorFailure) {
    LoopbackTcpPeer peer([](PeerConnection& conn) {
        const std::string got = conn.readRecord();
        // The first call of a client has xid 1, so this reply carries 0. It is a complete,
        // successful reply, so nothing but the id can cause the failure status. The whole record
        // has to be consumed, or the next call would start reading in the middle of it.
        conn.write(accepted(xid_of(got) - 1, 0, be32(1) + counted("")));
        // The next call is answered properly: nothing of the stale reply is left over.
        const std::string second = conn.readRecord();
        conn.write(accepted(xid_of(second), 0, be32(2) + counted("fresh")));
        conn.waitClosed();
    });
    client* c = connect_client(peer.port());
    Results r;
    EXPECT_EQ(call(c, {1, 2}, r), RPC_PRIORFAIL);
    EXPECT_EQ(call(c, {1, 2}, r), RPC_SUCCESS);
    EXPECT_EQ(r.text, "fresh");
    EXPECT_EQ(c->cl_xid, 2u);
    clnt_destroy(c);
}

TEST(RpcDirectCall, AReplyLessCallCollectsTheFailureOfAnEarlierOne) {
    std::string first;
    std::string second;
    std::atomic<bool> firstReturned{false};
    {
        LoopbackTcpPeer peer([&](PeerConnection& conn) {
            first = conn.readRecord();
            // The first reply-less call failed at the peer: its failure reply follows, once
            // that call has returned (a reply already waiting would be collected by it).
            for (int i = 0; i < 60000 && !firstReturned; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The record belongs to xid 1, while the call that collects it has xid 2. State 5
            // would be a system error for a waiting call; for the later reply-less call it becomes
            // a prior failure.
            conn.write(accepted(xid_of(first), 5, be32(0) + be32(0)));
            second = conn.readRecord();
            conn.waitClosed();
        });
        client* c = connect_client(peer.port());
        Results r;
        EXPECT_EQ(call(c, {1, 2}, r, 0), RPC_SUCCESS);  // nothing waiting: done at once
        firstReturned = true;
        // Waits until the failure reply has reached the client's socket, without reading it. A
        // reply-less call looks only at what is already waiting, so without this step the second
        // call could return success before the reply arrives.
        pollfd reply{c->cl_sock, POLLIN, 0};
        EXPECT_EQ(::poll(&reply, 1, 60000), 1) << "the failure reply never came";
        EXPECT_EQ(call(c, {1, 2}, r, 0), RPC_PRIORFAIL);
        // No bytes are left, which shows that the second call took the old reply off the socket
        // completely.
        EXPECT_EQ(clntxxx_receivebytes(c->cl_sock), 0);
        clnt_destroy(c);
    }
    EXPECT_EQ(xid_of(first), 1u);
    EXPECT_EQ(xid_of(second), 2u);
}

// With a 64-byte buffer the 44 header bytes leave 20 for arguments, and the string needs 4 for its
// count and 100 for its characters. The status is then the stream's own code 23, for which
// clnt_sperrno has only the text for unknown codes.
TEST(RpcDirectCall, AnArgumentOverrunReturnsTheStreamCode) {
    LoopbackTcpPeer peer([](PeerConnection& conn) { conn.waitClosed(); });
    client* c = connect_client(peer.port(), 64);
    ASSERT_NE(c, nullptr);
    std::string big(100, 'x');
    Results r;
    const clnt_stat status = clnt_call(c, 1, xdr_text_arg, reinterpret_cast<char*>(&big), xdr_results,
                                       reinterpret_cast<char*>(&r), 5);
    EXPECT_EQ(status, 23);
    EXPECT_STREQ(clnt_sperrno(status), "RPC-E-UNKNOWN, unknown rpc error status code");
    EXPECT_EQ(clntxxx_receivebytes(c->cl_sock), 0);
    clnt_destroy(c);
}

TEST(RpcDirectCall, APeerVerifierBecomesTheCredentialsOfLaterCalls) {
    std::string second;
    LoopbackTcpPeer peer([&](PeerConnection& conn) {
        std::string got = conn.readRecord();
        // Flavour 9 and its body are arbitrary to the test; what matters is that the client takes
        // them from the reply's verifier and sends them back unchanged as credentials in the next
        // call.
        conn.write(accepted(xid_of(got), 0, be32(1) + counted("a"), 9, "session-key"));
        second = conn.readRecord();
        conn.write(accepted(xid_of(second), 0, be32(2) + counted("b")));
        conn.waitClosed();
    });
    client* c = connect_client(peer.port());
    Results r;
    EXPECT_EQ(call(c, {7, -2}, r), RPC_SUCCESS);
    EXPECT_EQ(c->cl_auth->cred.flavour, 9);
    EXPECT_EQ(call(c, {7, -2}, r), RPC_SUCCESS);
    EXPECT_EQ(r.text, "b");
    clnt_destroy(c);
    // Reading `second` here is in order because the peer stored it before it wrote the second
    // reply, and the client has already received that reply.
    EXPECT_EQ(hex(second), hex(call_record(2, 3, kArgsBytes, 9, "session-key")));
}

TEST(RpcDirectCall, ReplyWaitsAreSlicesOfAtMostFiveSeconds) {
    // `asked` collects the seconds requested for each slice of a wait, so the test can check how a
    // long wait is divided: 12 seconds become 5, 5 and 2.
    ShortSeconds seconds(2);
    LoopbackTcpPeer peer(
        [](PeerConnection& conn) {
            conn.readRecord();
            conn.waitClosed();
        },
        3);
    {  // the call's own wait
        client* c = connect_client(peer.port());
        Results r;
        EXPECT_EQ(call(c, {1, 2}, r, 12), RPC_TIMEDOUT);
        EXPECT_EQ(seconds.asked, (std::vector<int>{5, 5, 2}));
        clnt_destroy(c);
    }
    {  // the client's wait wins over the call's
        seconds.asked.clear();
        client* c = connect_client(peer.port());
        // Control 1 sets the client's own wait. Its 30 seconds give six slices of 5, whereas the 2
        // seconds passed to the call would have given a single slice of 2.
        std::int32_t wait = 30;
        clnt_control(c, 1, reinterpret_cast<char*>(&wait));
        Results r;
        EXPECT_EQ(call(c, {1, 2}, r, 2), RPC_TIMEDOUT);
        EXPECT_EQ(seconds.asked, std::vector<int>(6, 5));
        clnt_destroy(c);
    }
    {  // a reply-less call that finds bytes waiting waits 120 seconds for the rest
        seconds.asked.clear();
        client* c = connect_client(peer.port());
        // Bytes waiting without a whole record: a peer that stalls mid-reply.
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        const int tcp = c->cl_sock;
        // The client is pointed at one end of a local socket pair, so the test controls exactly
        // which bytes are waiting. The call record itself goes into the pair, where nobody reads
        // it.
        c->cl_sock = pair[0];
        // The size word announces 64 bytes but only its own 4 are there, so the call waits for 60
        // bytes that never come.
        ASSERT_EQ(::write(pair[1], "\0\0\0\x40", 4), 4);
        Results r;
        EXPECT_EQ(call(c, {1, 2}, r, 0), RPC_TIMEDOUT);
        std::vector<int> expected = {5};  // the size word arrives at once
        // The 120 seconds for the rest are 24 slices of 5, in addition to the one slice for the
        // size word.
        expected.insert(expected.end(), 24, 5);
        EXPECT_EQ(seconds.asked, expected);
        // The TCP socket is put back before the client is destroyed, so that destruction closes
        // that one. The pair's descriptors are closed here by the test, and closing one of them
        // twice could hit an unrelated descriptor that had taken its number.
        c->cl_sock = tcp;
        ::close(pair[0]);
        ::close(pair[1]);
        clnt_destroy(c);
    }
}

// The reply is 236 bytes long: 28 up to the results, 4 for the code, 4 for the count and 200
// characters. That exceeds the 128-byte buffer, and the call ends with the closed status although
// the peer still holds its connection open.
TEST(RpcDirectCall, AReplyLongerThanTheBufferEndsClosed) {
    LoopbackTcpPeer peer([](PeerConnection& conn) {
        const std::string got = conn.readRecord();
        conn.write(accepted(xid_of(got), 0, be32(1) + counted(std::string(200, 'z'))));
        conn.waitClosed();
    });
    client* c = connect_client(peer.port(), 128);
    Results r;
    EXPECT_EQ(call(c, {1, 2}, r), RPC_CLOSED);
    clnt_destroy(c);
}

TEST(RpcDirectCall, SocketFailuresAreLoggedAsNetworkErrors) {
    qk::test::CapturedMessages messages;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // A descriptor that is not a socket: the send fails.
    client* c = clnt_tli_create(pipeFds[1], nullptr, nullptr, kProg, kVers, 0, 0);
    ASSERT_NE(c, nullptr);
    std::int32_t keep = 0;
    // Request 8 marks the socket to be kept, whatever the value says: it is 0 here, and the
    // descriptor still survives clnt_destroy. The test therefore closes both ends of the pipe
    // itself.
    clnt_control(c, 8, reinterpret_cast<char*>(&keep));
    Results r;
    EXPECT_EQ(call(c, {1, 2}, r), RPC_CANTSEND);
    EXPECT_EQ(messages.count(4103, "CLNT", 'E'), 1u);
    clnt_destroy(c);
    EXPECT_EQ(::fcntl(pipeFds[1], F_GETFD), 0) << "control 8 keeps the descriptor open";
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// ---- secured calls: AES (external id 8) keyed by the MD5 digest of the pass phrase, CBC from
// the built-in vector over whole blocks, a shorter tail rotated left by 5 bits --------------

const unsigned char kBuiltInVector[16] = {0x51, 0x87, 0x86, 0xAE, 0x6B, 0x25, 0x4C, 0xF8,
                                          0x09, 0x99, 0xE0, 0x1B, 0x5A, 0x37, 0x03, 0xE0};

// Computes the expected bytes independently of the client's cipher. The MD5 digest has 16 bytes,
// exactly an AES-128 key. Each call makes a new context and so starts again from the built-in
// vector, which means that no record depends on the one before it.
std::string openssl_aes(const std::string& phrase, const std::string& data, bool encipher) {
    unsigned char key[16];
    unsigned keyLength = 0;
    EVP_Digest(phrase.data(), phrase.size(), key, &keyLength, EVP_md5(), nullptr);
    // Only full blocks go through AES. A body of 44 bytes gives 32 enciphered bytes and a tail of
    // 12.
    const std::size_t whole = data.size() / 16 * 16;
    std::string out(data.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, kBuiltInVector, encipher ? 1 : 0);
    // With padding off the output of the update is as long as its input and no final step is
    // needed, since the input is a multiple of 16. The record's length, already fixed in its size
    // word, stays the same.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(whole));
    EVP_CIPHER_CTX_free(ctx);
    // Enciphering rotates by 5 bits and deciphering by 3 more, which completes the 8 bits and
    // restores the byte.
    for (std::size_t i = whole; i < data.size(); ++i)
        out[i] = static_cast<char>(std::rotl(static_cast<unsigned char>(data[i]), encipher ? 5 : 3));
    return out;
}

TEST(RpcDirectCall, ASecuredCallEnciphersAllButTheSizeWord) {
    const std::string phrase = "vault session key";
    std::string received;
    LoopbackTcpPeer peer([&](PeerConnection& conn) {
        received = conn.readRecord();
        // The xid is written as the literal 1 because the received record is enciphered and xid_of
        // would read cipher bytes. It is 1 as this is the client's first call.
        const std::string reply = accepted(1, 0, be32(77) + counted("secured reply!"));
        conn.write(reply.substr(0, 4) + openssl_aes(phrase, reply.substr(4), true));
        conn.waitClosed();
    });
    client* c = connect_client(peer.port());
    EXPECT_EQ(clnt_secure(c, 8, phrase), 1);
    Results r;
    EXPECT_EQ(call(c, {7, -2}, r), RPC_SUCCESS);
    EXPECT_EQ(r.code, 77);
    EXPECT_EQ(r.text, "secured reply!");
    clnt_destroy(c);
    const std::string clear = call_record(1, 3, kArgsBytes);
    ASSERT_EQ(received.size(), clear.size());
    EXPECT_EQ(hex(received.substr(0, 4)), hex(clear.substr(0, 4))) << "the size word is clear";
    EXPECT_EQ(hex(received.substr(4)), hex(openssl_aes(phrase, clear.substr(4), true)));
}

// The cipher is keyed once per session key: the calls after the first still encipher and
// decipher under it, and a new key takes over from the next call.
TEST(RpcDirectCall, SecuredCallsFollowTheSessionKeyAcrossCallsAndAChange) {
    const std::string phrases[] = {"first key", "first key", "second key", "second key"};
    std::vector<std::string> received;
    LoopbackTcpPeer peer([&](PeerConnection& conn) {
        for (const std::string& phrase : phrases) {
            received.push_back(conn.readRecord());
            // The number of records received so far, counted after the push, serves as the reply's
            // xid and as its result code. It matches the client's ids 1 to 4 only while every call
            // sends exactly one record.
            const std::string reply = accepted(static_cast<std::uint32_t>(received.size()), 0,
                                               be32(static_cast<std::uint32_t>(received.size())) + counted(phrase));
            conn.write(reply.substr(0, 4) + openssl_aes(phrase, reply.substr(4), true));
        }
        conn.waitClosed();
    });
    client* c = connect_client(peer.port());
    for (std::size_t i = 0; i < std::size(phrases); ++i) {
        SCOPED_TRACE(i);
        // The key is set only before calls 1 and 3. Calls 2 and 4 run on the ciphers already
        // keyed, so any chaining state carried over from the previous record would show up as
        // wrong bytes.
        if (i == 0 || phrases[i] != phrases[i - 1]) {
            EXPECT_EQ(clnt_secure(c, 8, phrases[i]), 1);
        }
        Results r;
        EXPECT_EQ(call(c, {7, -2}, r), RPC_SUCCESS);
        EXPECT_EQ(r.code, static_cast<int>(i + 1));
        EXPECT_EQ(r.text, phrases[i]);
    }
    clnt_destroy(c);
    ASSERT_EQ(received.size(), std::size(phrases));
    for (std::size_t i = 0; i < std::size(phrases); ++i) {
        // The call bodies are 48 bytes, three whole blocks, while the reply bodies are 32 bytes
        // plus a text of under 16. So the calls cover the block part alone, and the replies also
        // cover the rotated tail.
        const std::string clear = call_record(static_cast<std::uint32_t>(i + 1), 3, kArgsBytes);
        EXPECT_EQ(hex(received[i]), hex(clear.substr(0, 4) + openssl_aes(phrases[i], clear.substr(4), true))) << i;
    }
}

TEST(RpcDirectCall, SecuringWithoutAKeyFailsTheEncodingAndRemovingItCallsInClear) {
    std::string received;
    LoopbackTcpPeer peer([&](PeerConnection& conn) {
        received = conn.readRecord();
        conn.write(accepted(xid_of(received), 0, be32(1) + counted("")));
        conn.waitClosed();
    });
    client* c = connect_client(peer.port());
    clnt_secure(c, 8, "");
    Results r;
    EXPECT_EQ(call(c, {7, -2}, r), RPC_CANTENCODEARGS);
    clnt_secure(c, 7, "any");  // id 7 names no cipher
    // An id without a cipher leaves the pointer null but still stores the key text, so a stored
    // key does not mean that the calls are enciphered.
    EXPECT_EQ(c->cl_private->cipher, nullptr);
    EXPECT_STREQ(c->cl_private->key, "any");
    // The key field has room for 128 characters and a terminator, so a text of 200 is cut to 128.
    clnt_secure(c, 8, std::string(200, 'k'));
    EXPECT_EQ(std::strlen(c->cl_private->key), 128u);
    EXPECT_EQ(clnt_secureRemove(c), 1);
    EXPECT_EQ(c->cl_private->key[0], '\0');
    EXPECT_EQ(call(c, {7, -2}, r), RPC_SUCCESS);
    clnt_destroy(c);
    // The failed call used up xid 1 without sending a record, so the first record the peer reads
    // has xid 2.
    EXPECT_EQ(hex(received), hex(call_record(2, 3, kArgsBytes)));
}

// ---- creation and settings ------------------------------------------------------------------

TEST(RpcClient, CreationFailures) {
    qk::test::CapturedMessages messages;
    // The error variable is cleared before the call so that the value checked afterwards must have
    // been set by it.
    rpc_errno = 0;
    EXPECT_EQ(clnt_create("host", kProg, kVers, "tcp"), nullptr);
    EXPECT_EQ(rpc_errno, RPC_UNKNOWNADDR);
    rpc_errno = 0;
    EXPECT_EQ(clnt_tp_create("host", kProg, kVers, nullptr), nullptr);
    EXPECT_EQ(rpc_errno, RPC_UNKNOWNPROTO);
    netconfig nc;
    nc.transport = "tcp";
    nc.kind = NC_TPI_COTS;
    EXPECT_EQ(clnt_tp_create("host", kProg, kVers, &nc), nullptr);
    EXPECT_EQ(rpc_errno, RPC_UNKNOWNADDR);

    // Nobody listens: the connect fails, is logged, and the socket is closed.
    int port = 0;
    {
        // A peer that serves no connections is used only to obtain a port number. Once its scope
        // ends nothing listens there, and the connect below is refused.
        LoopbackTcpPeer closed([](PeerConnection&) {}, 0);
        port = closed.port();
    }
    char address[16];
    netbuf addr;
    addr.nb_buf = address;
    addr.nb_len = sizeof address;
    ASSERT_EQ(clnt_svcaddr(&addr, "127.0.0.1", nullptr, port), 16);
    // F_DUPFD from 0 returns the lowest free descriptor. After it is closed, the next socket
    // opened takes the same number, so the test knows which descriptor the failed creation used
    // and can check that it is no longer listed.
    const int before = ::fcntl(0, F_DUPFD, 0);
    ::close(before);  // the lowest free descriptor now
    EXPECT_EQ(clnt_tli_create(-1, &nc, &addr, kProg, kVers, 0, 0), nullptr);
    EXPECT_EQ(messages.count(4103, "CLNT", 'E'), 1u);
    EXPECT_EQ(clntxxx_listed(before), 0);
    // A kind that is neither datagram nor stream.
    nc.kind = 3;
    EXPECT_EQ(clnt_tli_create(-1, &nc, &addr, kProg, kVers, 0, 0), nullptr);
    EXPECT_EQ(clntxxx_listed(before), 0);
    // A capacity below an address.
    addr.nb_len = 15;
    EXPECT_EQ(clnt_svcaddr(&addr, "127.0.0.1", nullptr, port), 0);
    EXPECT_EQ(addr.nb_len, 0u);
}

TEST(RpcClient, ControlRequestsAndSizes) {
    // The unequal sizes show that the larger one, 32768, is used for both directions as well as
    // for the stream.
    clntpri* p = clnt_setpri(32768, 1024);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sendsz, 32768u);
    EXPECT_EQ(p->recvsz, 32768u);
    EXPECT_EQ(p->xdrs->size, 32768u);
    EXPECT_EQ(p->xdrs->op, XDR_ENCODE);
    // Wraps the private part in a client by hand so that clnt_destroy releases both. Socket 0
    // means that there is none to close.
    clnt_destroy(new client{0, 0, 0, 0, nullptr, nullptr, authnone_create(), p});

    // The peer tells whether the client closed the connection: a late accept of the peer may
    // take the number the client's socket freed, so the number alone proves nothing.
    std::promise<bool> closedByClient;
    std::future<bool> closed = closedByClient.get_future();
    LoopbackTcpPeer peer(
        [&](PeerConnection& conn) { closedByClient.set_value(conn.waitClosed(std::chrono::seconds(60))); });
    netconfig nc;
    nc.transport = "tcp";
    nc.kind = NC_TPI_COTS;
    nc.device = "/dev/tcp";
    char address[16];
    netbuf addr;
    addr.nb_buf = address;
    addr.nb_len = sizeof address;
    ASSERT_EQ(clnt_svcaddr(&addr, "127.0.0.1", nullptr, peer.port()), 16);
    client* c = clnt_tli_create(-1, &nc, &addr, kProg, kVers, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->cl_netid, "tcp");
    EXPECT_STREQ(c->cl_tp, "/dev/tcp");
    EXPECT_EQ(c->cl_xid, 0u);

    auto ask = [c](int request) {
        // Starts at -1 so that a request which writes nothing back is not mistaken for one that
        // answered 0.
        std::int32_t v = -1;
        EXPECT_TRUE(clnt_control(c, request, reinterpret_cast<char*>(&v)));
        return v;
    };
    auto tell = [c](int request, std::int32_t v) {
        EXPECT_TRUE(clnt_control(c, request, reinterpret_cast<char*>(&v)));
    };
    EXPECT_EQ(ask(4), 32768);
    EXPECT_EQ(ask(3), 32768);
    EXPECT_EQ(ask(5), c->cl_sock);
    tell(9, 1234);
    EXPECT_EQ(ask(10), 1234);
    // Four marked bytes show how much request 6 writes: a single zero character, and not the
    // 32-bit value the other queries return.
    char flag[4] = {'x', 'x', 'x', 'x'};
    clnt_control(c, 6, flag);
    EXPECT_EQ(flag[0], '\0');
    EXPECT_EQ(flag[1], 'x');
    // These requests are accepted and answered with true but change nothing, including 15 and 99,
    // which lie outside the table.
    for (int quiet : {2, 11, 12, 15, 99}) tell(quiet, 5);
    EXPECT_EQ(ask(4), 32768);

    tell(14, 65536);  // larger: nothing changes in the client
    EXPECT_EQ(ask(4), 32768);
    EXPECT_EQ(c->cl_private->xdrs->size, 32768u);
    // Request 14 lowers the send size that request 4 reports, and the stream shrinks with it so
    // that encoding stops at the new limit. Request 13 below lowers only the receive size and
    // leaves the stream alone.
    tell(14, 16384);
    EXPECT_EQ(ask(4), 16384);
    EXPECT_EQ(c->cl_private->xdrs->size, 16384u);
    EXPECT_EQ(ask(3), 32768);
    tell(13, 8192);
    EXPECT_EQ(ask(3), 8192);
    EXPECT_EQ(c->cl_private->xdrs->size, 16384u);

    logopt options;
    options.detail = 7;
    options.format = 2;
    clnt_control(c, 0, reinterpret_cast<char*>(&options));
    EXPECT_EQ(c->cl_private->logcopy.detail, 7u);
    EXPECT_EQ(c->cl_private->logcopy.format, 2);

    // The version has to reach the stream as well as the client, because filters are handed only
    // the stream and read the peer's version there.
    clnt_setxdrversion(c, 6002);
    EXPECT_EQ(clnt_getxdrversion(c), 6002u);
    EXPECT_EQ(c->cl_private->xdrs->vers, 6002u);

    char local[32];
    EXPECT_EQ(clnt_getinterfaceaddr(c, local), 1);
    EXPECT_STREQ(local, "127.0.0.1");

    // Socket buffers of a stream client come from the job parameters (524288 when unset).
    int reference = 524288;
    // The kernel may adjust a requested buffer size; Linux doubles it and applies a limit. So the
    // expected value is read back from a plain socket given the same request, and not compared
    // with 524288 directly.
    const int plain = ::socket(AF_INET, SOCK_STREAM, 0);
    ::setsockopt(plain, SOL_SOCKET, SO_RCVBUF, &reference, sizeof reference);
    int expected = 0;
    socklen_t size = sizeof expected;
    ::getsockopt(plain, SOL_SOCKET, SO_RCVBUF, &expected, &size);
    ::close(plain);
    int actual = 0;
    ::getsockopt(c->cl_sock, SOL_SOCKET, SO_RCVBUF, &actual, &size);
    EXPECT_EQ(actual, expected);

    const int sock = c->cl_sock;
    // Device and inode identify the socket itself. They are noted while it is open, because its
    // number may belong to something else after the close.
    struct stat before {};
    ASSERT_EQ(::fstat(sock, &before), 0);
    tell(7, 0);
    // Request 7 only marks the socket to be closed with the client, so the connection must still
    // be up here and end only in clnt_destroy.
    EXPECT_NE(closed.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "closed too early";
    clnt_destroy(c);
    // The number no longer names the client's socket (it is free, or the peer's now), and
    // the peer saw the connection end.
    struct stat after {};
    const bool sameSocket =
        ::fstat(sock, &after) == 0 && after.st_dev == before.st_dev && after.st_ino == before.st_ino;
    EXPECT_FALSE(sameSocket) << "closed with the client";
    // Blocks until the peer's wait for the close has finished, at most about 60 seconds, and gives
    // false if the connection never ended.
    EXPECT_TRUE(closed.get()) << "closed with the client";
    EXPECT_EQ(clnt_call(nullptr, 1, nullptr, nullptr, nullptr, nullptr, 5), RPC_FAILED);
    EXPECT_EQ(clnt_startup(nullptr, 0), 1);
    EXPECT_EQ(clnt_cleanup(), 1);
}

}  // namespace
