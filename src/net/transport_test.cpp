// Sockets and transports over a real socket pair: framing by the length word, each
// transport error, the socket's time-out, and the enciphering transport.
#include "net/transport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "net/net_test_support.h"
#include "tests/support/blowfish128.h"
#include "tests/support/vault_sim/sim_cipher.h"

namespace {

using qk::net::test::be32;

// Each test gets a fresh connected pair of stream sockets. `transport_` owns one end through its
// `NetxxxSocket`; the other stays a raw descriptor in `peer_`, which the tests read and write
// directly. `peer_` is -1 once the fixture no longer owns that end: a test that closes it or hands
// it on has to set this, or TearDown would close the same descriptor number a second time.
class TransportTest : public testing::Test {
  protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        transport_ = std::make_unique<TcpTransport>(new NetxxxSocket(fds[0]));
        peer_ = fds[1];
    }
    void TearDown() override {
        if (peer_ >= 0) ::close(peer_);
    }
    void peerWrites(const std::string& bytes) { ASSERT_EQ(::write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void peerCloses() {
        ::close(peer_);
        peer_ = -1;
    }
    // The transport error of a receive into `size` bytes.
    TransportError receiveError(unsigned size) {
        std::vector<char> buf(size + 1);
        try {
            transport_->tcpRecv(buf.data(), size, 1);
        } catch (TransportError* e) {
            // The transport throws by pointer and leaves the deleting to the catcher. The return
            // copies the three fields before `owned` deletes the object on leaving the block.
            std::unique_ptr<TransportError> owned(e);
            return *e;
        }
        // Reached only when tcpRecv returned normally. The zeroed error then also fails the
        // caller's checks, since none of them expects code 0.
        ADD_FAILURE() << "no error";
        return {};
    }

    // Declared ahead of `transport_`, so it is destroyed after it and covers the socket's whole
    // life.
    qk::net::test::ShortSeconds seconds_;
    std::unique_ptr<TcpTransport> transport_;
    int peer_ = -1;
};

TEST_F(TransportTest, MessagesArriveWholeWhateverThePieces) {
    char buf[64];
    // The length word counts itself: 4 bytes of word and 1 of body make 5, and the word is handed
    // to the receiver along with the body.
    peerWrites(be32(5) + "!");
    EXPECT_EQ(transport_->tcpRecv(buf, sizeof buf, 1), 5);
    EXPECT_EQ(std::string(buf, 5), be32(5) + "!");
    char out[] = "\0\0\0\x0bhello w";
    // 11 is the 4-byte word plus the 7 characters of "hello w". The array also holds the literal's
    // closing zero, which is not part of the message.
    out[3] = 11;
    EXPECT_EQ(transport_->tcpSend(out, 11), 11);
    char got[11];
    ASSERT_EQ(::read(peer_, got, 11), 11);
    EXPECT_EQ(std::string(got, 11), std::string(out, 11));
}

// A placed receive asks for storage once the length word is read, and only then: the
// message lands there whole, and a length out of bounds asks for none.
TEST_F(TransportTest, PlacedReceiveLandsWhereTheLengthIsKnown) {
    std::vector<unsigned> asked;
    std::vector<char> block;
    // Every request is logged before storage is given, so `asked` shows both how often and for
    // what length the transport called. The pointer returned holds until the next assign to
    // `block`.
    const auto place = [&](unsigned length) {
        asked.push_back(length);
        block.assign(length, '\0');
        return block.data();
    };
    // Word and body come in separate writes: 4 + 5 = 9 bytes, which is the length `place` must be
    // asked for.
    peerWrites(be32(9));
    peerWrites("abcde");
    EXPECT_EQ(transport_->tcpRecvPlaced(place, 64, 1), 9);
    EXPECT_EQ(asked, std::vector<unsigned>{9});
    EXPECT_EQ(std::string(block.begin(), block.end()), be32(9) + "abcde");

    // 65 is one more than the 64 allowed, so the receive ends with 104. `asked` then still holds
    // just the entry of the first message.
    peerWrites(be32(65));
    try {
        transport_->tcpRecvPlaced(place, 64, 1);
        ADD_FAILURE() << "no error";
    } catch (TransportError* e) {
        std::unique_ptr<TransportError> owned(e);
        EXPECT_EQ(e->code, 104);
    }
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(TransportTest, ReceiveErrorsCarryTheirCodeAndCount) {
    // A length of 4 announces a message with nothing behind its word. It is refused with the same
    // code as one that is too long, and the count carries the length that was read.
    peerWrites(be32(4));
    TransportError e = receiveError(64);
    EXPECT_EQ(e.code, 104);
    EXPECT_EQ(e.count, 4);

    // A length above the buffer is refused before any further byte is read.
    peerWrites(be32(65) + "more");
    e = receiveError(64);
    EXPECT_EQ(e.code, 104);
    EXPECT_EQ(e.count, 65);
    char rest[4];
    // The four bytes of "more" must still be in the socket. Taking them out here also empties the
    // stream; otherwise the next receive would read them as a length word instead of meeting
    // silence.
    EXPECT_EQ(::recv(*transport_->getSocket()->getSocket(), rest, 4, MSG_DONTWAIT), 4);

    // Silence: the socket's time-out.
    e = receiveError(64);
    EXPECT_EQ(e.code, 102);
    EXPECT_EQ(e.count, kSocketTimedOut);

    // The word promises 6 more bytes and only 2 come. Silence inside the body is 105, while
    // silence before the word was 102; in both the count is the socket's time-out result, not a
    // number of bytes.
    peerWrites(be32(10) + "ab");
    e = receiveError(64);
    EXPECT_EQ(e.code, 105);
    EXPECT_EQ(e.count, kSocketTimedOut);
}

TEST_F(TransportTest, PeerClosingInsideTheLengthWord) {
    // The explicit size 2 is needed because a string built from the bare literal would end at its
    // first zero and be empty. Two of the word's four bytes arrive before the close, and the count
    // reports them.
    peerWrites(std::string("\0\0", 2));
    peerCloses();
    const TransportError e = receiveError(64);
    EXPECT_EQ(e.code, 103);
    EXPECT_EQ(e.count, 2);
}

TEST_F(TransportTest, PeerClosingInsideTheMessage) {
    // The count at the close includes the length word: 4 + 3 = 7 of the 12 bytes announced.
    peerWrites(be32(12) + "abc");
    peerCloses();
    const TransportError e = receiveError(64);
    EXPECT_EQ(e.code, 106);
    EXPECT_EQ(e.count, 7);
}

TEST_F(TransportTest, SendErrors) {
    // Three bytes cannot even hold the length word, so the send is refused with 100 and the count
    // is the length given.
    char tiny[3] = {};
    try {
        transport_->tcpSend(tiny, 3);
        FAIL();
    } catch (TransportError* e) {
        std::unique_ptr<TransportError> owned(e);
        EXPECT_EQ(e->code, 100);
        EXPECT_EQ(e->count, 3);
    }
    // Writing to a stream socket whose peer is gone raises SIGPIPE unless that is suppressed or
    // ignored, so reaching the catch below also depends on the signal not ending the process. The
    // count is then the socket's negative result.
    peerCloses();
    std::string msg = be32(8) + "abcd";
    try {
        transport_->tcpSend(msg.data(), 8);
        FAIL();
    } catch (TransportError* e) {
        std::unique_ptr<TransportError> owned(e);
        EXPECT_EQ(e->code, 101);
        EXPECT_EQ(e->count, -1);
    }
}

TEST(NetxxxSocketTest, WithoutDescriptorEverythingFails) {
    // 0 stands for no socket, although the system itself uses it as a descriptor number. The calls
    // report -1 and the last error keeps its initial 0.
    NetxxxSocket none(0);
    signed char b[4];
    EXPECT_EQ(none.send(b, 4), -1);
    EXPECT_EQ(none.recv(b, 4, 1), -1);
    EXPECT_EQ(none.close(), -1);
    EXPECT_EQ(none.getLastError(), 0);
    EXPECT_EQ(none.accept(), nullptr);
}

TEST(NetxxxSocketTest, SilenceGivesTheTimeOutAfterTheSecondsAsked) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    qk::net::test::ShortSeconds seconds;
    NetxxxSocket s(fds[0]);
    signed char b[4];
    EXPECT_EQ(s.recv(b, 4, 7), kSocketTimedOut);
    // `asked` lists the seconds of the waits really made, so this checks that the time-out reaches
    // the wait unchanged and that there was one wait.
    EXPECT_EQ(seconds.asked, (std::vector<int>{7}));
    ::close(fds[1]);
}

TEST(NetxxxSocketTest, BytesWaitingAfterAFullReadAreTakenWithoutAWaitAndSilenceStillTimesOut) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    qk::net::test::ShortSeconds seconds;
    NetxxxSocket s(fds[0]);
    signed char b[4];
    ASSERT_EQ(::write(fds[1], "abcdefgh", 8), 8);
    EXPECT_EQ(s.recv(b, 4, 3), 4);  // waited for: nothing read before
    EXPECT_EQ(s.recv(b, 4, 5), 4);  // the rest, waiting already
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "efgh");
    EXPECT_EQ(s.recv(b, 4, 7), kSocketTimedOut);  // nothing waiting after a full read
    // The 5 is missing because the second recv followed a full read of 4 bytes and found "efgh"
    // already there, so it made no wait.
    EXPECT_EQ(seconds.asked, (std::vector<int>{3, 7}));
    ::close(fds[1]);
    EXPECT_EQ(s.recv(b, 4, 9), 0);  // the peer closed
}

// A cipher that adds one to every byte and counts the keys given.
class CountingCipher : public Encryption::Algorithm {
  public:
    // Each byte changes by itself, without chaining or padding, so the tests can write the
    // expected bytes by hand: "abcd" becomes "bcde".
    int encrypt(signed char* b, unsigned n) override {
        for (unsigned i = 0; i < n; ++i) b[i] = static_cast<signed char>(b[i] + 1);
        return 1;
    }
    int decrypt(signed char* b, unsigned n) override {
        for (unsigned i = 0; i < n; ++i) b[i] = static_cast<signed char>(b[i] - 1);
        return 1;
    }
    // Returns the running count, which shows whether the transport passed a key on or held it
    // back.
    int setKey(const char*) override { return ++keys; }
    int crypt(signed char*, unsigned) override { return 1; }
    int getAPIVersion() override { return 1; }
    int getBitStrength() override { return 0; }
    std::string getDescription() override { return {}; }
    std::string getName() override { return {}; }
    int getRelativeSpeed() override { return 0; }
    int setKey(bool, const char*) override { return 1; }
    Type getType() override { return eQwik; }
    int setEncKey(const signed char*, int, bool) override { return 1; }
    void setCbcKey(signed char*) override {}
    int keys = 0;
};

TEST_F(TransportTest, EncipheredTransportLeavesTheLengthWordAndChangesTheCallersBytes) {
    CountingCipher cipher;
    EncryptedTransport enc(transport_.get(), &cipher);
    enc.setEncryptionKey("k1");
    // The same key again must not reach the cipher, so the count stays at 1 until "k2" arrives.
    enc.setEncryptionKey("k1");
    EXPECT_EQ(cipher.keys, 1);
    enc.setEncryptionKey("k2");
    EXPECT_EQ(cipher.keys, 2);

    std::string msg = be32(8) + "abcd";
    EXPECT_EQ(enc.tcpSend(msg.data(), 8), 8);
    // The caller's own buffer now holds the enciphered body, while its length word still reads 8.
    EXPECT_EQ(msg, be32(8) + "bcde");
    char got[8];
    ASSERT_EQ(::read(peer_, got, 8), 8);
    EXPECT_EQ(std::string(got, 8), be32(8) + "bcde");

    // Deciphering takes one from each byte: "!" becomes a space, "b" becomes "a" and "c" becomes
    // "b".
    peerWrites(be32(7) + "!bc");
    char buf[16];
    EXPECT_EQ(enc.tcpRecv(buf, sizeof buf, 1), 7);
    EXPECT_EQ(std::string(buf, 7), be32(7) + " ab");
    EXPECT_EQ(enc.getSocket(), transport_->getSocket());
}

// A transport with only the plain receive: the placed receive of the base class takes
// its message and copies it into the storage placed.
class WholeMessageTransport : public NetTransport {
  public:
    explicit WholeMessageTransport(std::string message) : message_(std::move(message)) {}
    int tcpSend(char*, unsigned len) override { return static_cast<int>(len); }
    int tcpRecv(char* buf, unsigned size, int) override {
        // A message beyond `size` is refused before anything is copied. The copy adds no closing
        // zero, so the length returned is the only end mark.
        if (message_.size() > size) return -1;
        message_.copy(buf, message_.size());
        return static_cast<int>(message_.size());
    }
    int setSocket(VSocket*) override { return 1; }
    VSocket* getSocket() override { return nullptr; }

  private:
    std::string message_;
};

TEST(EncryptedTransportTest, PlacedReceiveDeciphersWhereItLands) {
    WholeMessageTransport base(be32(7) + "!bc");
    CountingCipher cipher;
    EncryptedTransport enc(&base, &cipher);
    enc.setEncryptionKey("k1");
    char block[16] = {};
    // Storage is given only for a length of 7, the whole message with its word; asking for the
    // body's 3 bytes would get a null pointer.
    EXPECT_EQ(enc.tcpRecvPlaced([&](unsigned length) { return length == 7 ? block : nullptr; }, sizeof block, 1), 7);
    EXPECT_EQ(std::string(block, 7), be32(7) + " ab");
}

// A base transport that reports one byte less than it was given.
class ShortTransport : public NetTransport {
  public:
    int tcpSend(char*, unsigned len) override { return static_cast<int>(len) - 1; }
    int tcpRecv(char*, unsigned, int) override { return 0; }
    int setSocket(VSocket*) override { return 1; }
    VSocket* getSocket() override { return nullptr; }
};

TEST(EncryptedTransportTest, CountDifferentFromTheMessageIs107) {
    ShortTransport base;
    CountingCipher cipher;
    EncryptedTransport enc(&base, &cipher);
    std::string msg = be32(8) + "abcd";
    try {
        enc.tcpSend(msg.data(), 8);
        FAIL();
    } catch (TransportError* e) {
        std::unique_ptr<TransportError> owned(e);
        EXPECT_EQ(e->code, 107);
        // For 107 the `error` field holds what the base transport reported, 7, and `count` the
        // message's length, 8.
        EXPECT_EQ(e->error, 7);
        EXPECT_EQ(e->count, 8);
    }
}

// The session ciphers of the family against OpenSSL: what the enciphering transport writes
// is what OpenSSL computes under the same key text, and what OpenSSL enciphers it reads back.
// 45 bytes after the length word hold whole blocks and a tail for both block sizes.
TEST_F(TransportTest, SessionCiphersMatchOpenSsl) {
    struct Case {
        Encryption::Algorithm::Type type;
        void (*openssl)(std::string& bytes, const std::string& keyText, bool encipher);
    };
    const std::string key = "session key text of the vault, fifty characters..";
    std::string clear;
    // The cast keeps the low eight bits of each value, giving 45 different bytes. That is five
    // 8-byte Blowfish blocks and 5 bytes over, or two 16-byte AES blocks and 13 over.
    for (int i = 0; i < 45; ++i) clear += static_cast<char>(i * 37 + 11);
    TcpTransport peer(new NetxxxSocket(peer_));
    peer_ = -1;  // the peer transport owns it now
    for (const Case c : {Case{Encryption::Algorithm::eBlowfish128, qk::test::blowfish128},
                         Case{Encryption::Algorithm::eAES, qk::test::vault::sim_aes128}}) {
        SCOPED_TRACE(c.type);
        auto cipher = Encryption::Algorithm::create(c.type);
        ASSERT_TRUE(cipher);
        EncryptedTransport enc(transport_.get(), cipher.get());
        enc.setEncryptionKey(key.c_str());

        std::string expected = clear;
        c.openssl(expected, key, true);
        // If the reference function left the bytes alone, the comparisons below would prove
        // nothing about enciphering.
        ASSERT_NE(expected, clear);
        // Built anew for each cipher, because tcpSend enciphers `msg` in place. 49 is the 4-byte
        // word plus the 45 bytes.
        std::string msg = be32(49) + clear;
        ASSERT_EQ(enc.tcpSend(msg.data(), 49), 49);
        char wire[64];
        ASSERT_EQ(peer.tcpRecv(wire, sizeof wire, 1), 49);
        EXPECT_EQ(std::string(wire + 4, 45), expected);

        // The reply carries OpenSSL's bytes rather than the transport's own output, so an error
        // that cancels out between encrypt and decrypt would still show.
        std::string back = be32(49) + expected;
        ASSERT_EQ(peer.tcpSend(back.data(), 49), 49);
        char buf[64];
        ASSERT_EQ(enc.tcpRecv(buf, sizeof buf, 1), 49);
        EXPECT_EQ(std::string(buf + 4, 45), clear);
    }
}

}  // namespace
