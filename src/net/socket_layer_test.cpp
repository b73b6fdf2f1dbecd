// Tests of the socket layer against real sockets and a real TCP peer on the loopback
// interface.
#include "net/socket_layer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "job/parameter_store.h"
#include "job/vtaskdata.h"
#include "net/poll_wait.h"
#include "net/net_test_support.h"
#include "net/wake_up.h"
#include "tests/support/loopback_tcp_peer.h"
#include "tests/support/trace_fixture.h"

namespace {

using namespace qk::net::test;

using qk::test::LoopbackTcpPeer;
using qk::test::PeerConnection;

int option(int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0);
    return value;
}

// A connected client socket of the layer towards the peer.
int connect_to(const LoopbackTcpPeer& peer) {
    const int fd = clntxxx_socket("tcp");
    EXPECT_GE(fd, 0);
    char addr[16];
    EXPECT_EQ(clntxxx_svcaddr(addr, sizeof addr, "127.0.0.1", nullptr, peer.port()), 16);
    EXPECT_EQ(clntxxx_connect(fd, addr, 16), 0) << std::strerror(errno);
    return fd;
}


TEST(SocketLayer, TransportNamesChooseTheSocketKindExactly) {
    struct Case {
        const char* name;
        int type;
        int protocol;
    };
    const Case cases[] = {{"tcp", SOCK_STREAM, IPPROTO_TCP}, {"TCP", SOCK_STREAM, IPPROTO_TCP},
                          {"Tcp", SOCK_STREAM, IPPROTO_TCP}, {"udp", SOCK_DGRAM, IPPROTO_UDP},
                          {"UDP", SOCK_DGRAM, IPPROTO_UDP},  {"Udp", SOCK_STREAM, IPPROTO_TCP},
                          {"BRTP", SOCK_STREAM, IPPROTO_TCP}, {nullptr, SOCK_STREAM, IPPROTO_TCP}};
    for (const Case& c : cases) {
        const int fd = clntxxx_socket(c.name);
        ASSERT_GE(fd, 0) << (c.name ? c.name : "null");
        EXPECT_EQ(option(fd, SOL_SOCKET, SO_DOMAIN), AF_INET);
        EXPECT_EQ(option(fd, SOL_SOCKET, SO_TYPE), c.type) << (c.name ? c.name : "null");
        EXPECT_EQ(option(fd, SOL_SOCKET, SO_PROTOCOL), c.protocol) << (c.name ? c.name : "null");
        EXPECT_EQ(clntxxx_listed(fd), 1);
        EXPECT_EQ(clntxxx_close(fd), 0);
        EXPECT_EQ(clntxxx_listed(fd), 0);
    }
    // A raw socket needs a privilege the test may lack; when it opens, it is ICMP.
    const int raw = clntxxx_socket("RAW");
    if (raw >= 0) {
        EXPECT_EQ(option(raw, SOL_SOCKET, SO_TYPE), SOCK_RAW);
        EXPECT_EQ(option(raw, SOL_SOCKET, SO_PROTOCOL), IPPROTO_ICMP);
        clntxxx_close(raw);
    } else {
        EXPECT_TRUE(errno == EPERM || errno == EACCES);
    }
}

TEST(SocketLayer, ClosingADescriptorListedTwiceRemovesOneEntry) {
    const int first = clntxxx_socket("tcp");
    ASSERT_GE(first, 0);
    ::close(first);  // behind the layer's back: the number stays listed
    const int second = clntxxx_socket("tcp");
    ASSERT_EQ(second, first) << "the lowest free number is reused";
    EXPECT_EQ(clntxxx_listed(second), 2);
    EXPECT_EQ(clntxxx_close(second), 0);
    EXPECT_EQ(clntxxx_listed(second), 1);
    EXPECT_EQ(clntxxx_close(second), -1);  // already closed; the stale entry goes
    EXPECT_EQ(clntxxx_listed(second), 0);
}

TEST(SocketLayer, ServiceAddressIsTheIpv4RecordInNetworkOrder) {
    char buf[16];
    std::memset(buf, 0x55, sizeof buf);
    ASSERT_EQ(clntxxx_svcaddr(buf, 16, "10.1.2.3", nullptr, 808), 16);
    sockaddr_in in;
    std::memcpy(&in, buf, sizeof in);
    EXPECT_EQ(in.sin_family, 2);
    const unsigned char expected[14] = {0x03, 0x28, 10, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buf + 2, expected, sizeof expected), 0);

    EXPECT_EQ(clntxxx_svcaddr(buf, 15, "10.1.2.3", nullptr, 808), 0);
    // Port 0 takes the service's port; a name is looked up, in the system's service
    // database for the service.
    ASSERT_TRUE(std::ifstream("/etc/services")) << "/etc/services is missing (package netbase)";
    ASSERT_EQ(clntxxx_svcaddr(buf, 16, "localhost", "smtp", 0), 16);
    std::memcpy(&in, buf, sizeof in);
    EXPECT_EQ(ntohs(in.sin_port), 25);
    EXPECT_EQ(ntohl(in.sin_addr.s_addr), 0x7F000001u);
    EXPECT_EQ(clntxxx_svcaddr(buf, 16, "localhost", "no-such-service", 0), 0);
    EXPECT_EQ(clntxxx_svcaddr(buf, 16, "no-such-host.invalid", nullptr, 808), 0);
    EXPECT_EQ(clntxxx_svcaddr(buf, 16, nullptr, nullptr, 808), 0);
}

TEST(SocketLayer, LocalAddressesAreTheAnyAddress) {
    char buf[16];
    int len = 0;
    const unsigned char bind808[14] = {0x03, 0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const unsigned char local1029[14] = {0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(clntxxx_bindaddr(buf, 0, 808, nullptr), 16);
    EXPECT_EQ(std::memcmp(buf + 2, bind808, 14), 0);
    ASSERT_EQ(clntxxx_rpclcl(buf, &len), 16);
    EXPECT_EQ(len, 16);
    EXPECT_EQ(std::memcmp(buf + 2, local1029, 14), 0);
    EXPECT_EQ(clntxxx_rpcrmt(buf, &len), 0);
}

TEST(SocketLayer, DescriptorSetsAreThirtyTwoWordsOfLowBitFirst) {
    std::uint32_t set[32];
    std::memset(set, 0xFF, sizeof set);
    EXPECT_EQ(clntxxx_fd_zero(set), set);
    for (std::uint32_t w : set) EXPECT_EQ(w, 0u);
    struct Case {
        int fd;
        int word;
        std::uint32_t bit;
    };
    for (const Case c : {Case{0, 0, 1u}, Case{31, 0, 0x80000000u}, Case{33, 1, 2u},
                         Case{1023, 31, 0x80000000u}}) {
        clntxxx_fd_set(c.fd, set);
        EXPECT_EQ(set[c.word], c.bit) << c.fd;
        EXPECT_EQ(clntxxx_fd_isset(c.fd, set), 1);
        clntxxx_fd_clr(c.fd, set);
        EXPECT_EQ(set[c.word], 0u);
        EXPECT_EQ(clntxxx_fd_isset(c.fd, set), 0);
    }
    // Outside the set's width nothing is touched.
    clntxxx_fd_set(1024, set);
    clntxxx_fd_set(-1, set);
    for (std::uint32_t w : set) EXPECT_EQ(w, 0u);
    EXPECT_EQ(clntxxx_fd_isset(1024, set), 0);
    std::uint32_t copy[32];
    clntxxx_fd_set(700, set);
    EXPECT_EQ(clntxxx_fd_copy(copy, set), copy);
    EXPECT_EQ(std::memcmp(copy, set, sizeof set), 0);
    EXPECT_EQ(clntxxx_fd_width(), 1024);
}

TEST(SocketLayer, SendReceiveAndWaitWithALoopbackPeer) {
    LoopbackTcpPeer peer([](PeerConnection& c) {
        const std::string got = c.read(5);
        c.write("echo:" + got);
        c.waitClosed();
    });
    const int fd = connect_to(peer);
    EXPECT_EQ(clntxxx_receivebytes(fd), 0);
    EXPECT_EQ(clntxxx_send(fd, "hello", 5, 0), 5);
    ASSERT_EQ(clntxxx_wait(fd, 30), 1);
    // Once the whole answer has arrived the count of waiting bytes is all of it: with the
    // low-water mark at its size the socket is readable only when every byte is there.
    const int whole = 10;
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &whole, sizeof whole), 0);
    pollfd answer{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&answer, 1, 30000), 1) << "the peer's answer never arrived whole";
    EXPECT_EQ(clntxxx_receivebytes(fd), 10);
    char buf[32] = {};
    EXPECT_EQ(clntxxx_recv(fd, buf, sizeof buf, 0), 10);
    EXPECT_EQ(std::string(buf, 10), "echo:hello");

    char peerAddr[16];
    EXPECT_EQ(clntxxx_clntaddr(fd, peerAddr, sizeof peerAddr), 16);
    sockaddr_in in;
    std::memcpy(&in, peerAddr, sizeof in);
    EXPECT_EQ(ntohs(in.sin_port), peer.port());
    EXPECT_EQ(clntxxx_close(fd), 0);
}

TEST(SocketLayer, APeerThatClosesGivesAZeroReceiveAndAFailedSendDoesNotKill) {
    LoopbackTcpPeer peer([](PeerConnection&) {});  // closes at once
    const int fd = connect_to(peer);
    ASSERT_EQ(clntxxx_wait(fd, 30), 1);  // the end of file counts as readable
    char buf[8];
    EXPECT_EQ(clntxxx_recv(fd, buf, sizeof buf, 0), 0);
    // Writing to a closed peer fails with EPIPE (after the first reset) instead of a signal.
    // The first byte is still taken; the peer's answer to it is the reset, which may arrive
    // any time later on a loaded machine: wait for it (hang-up or error), then send again.
    EXPECT_EQ(clntxxx_send(fd, "x", 1, 0), 1);
    pollfd reset{fd, 0, 0};  // no events asked: only a hang-up or an error ends the wait
    ASSERT_EQ(::poll(&reset, 1, 30000), 1) << "no reset from the closed peer";
    EXPECT_NE(reset.revents & (POLLHUP | POLLERR), 0);
    const int rc = clntxxx_send(fd, "x", 1, 0);
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(clntxxx_errno() == EPIPE || clntxxx_errno() == ECONNRESET);
    EXPECT_EQ(I18N_clntxxx_error().m_value, std::strerror(clntxxx_errno()));
    clntxxx_close(fd);
}

TEST(SocketLayer, SelectWaitsInWholeSecondsAndKeepsOnlyReadyMembers) {
    ShortSeconds seconds;
    LoopbackTcpPeer peer([](PeerConnection& c) {
        c.read(1);  // "go"
        c.write("x");
        c.waitClosed();
    });
    const int fd = connect_to(peer);
    const int idle = clntxxx_socket("udp");  // never readable
    std::uint32_t set[32];
    clntxxx_fd_zero(set);
    clntxxx_fd_set(fd, set);
    clntxxx_fd_set(idle, set);
    const int width = std::max(fd, idle) + 1;
    EXPECT_EQ(clntxxx_select(width, set, nullptr, nullptr, 3), 0);  // silent peer
    EXPECT_EQ(seconds.asked, std::vector<int>{3});
    EXPECT_EQ(clntxxx_fd_isset(fd, set), 0) << "a time-out empties the sets";

    // The peer answers from here on: real seconds, however late its thread runs.
    seconds.setSecond(kRealSecondMs);
    ASSERT_EQ(clntxxx_send(fd, "g", 1, 0), 1);
    clntxxx_fd_set(fd, set);
    clntxxx_fd_set(idle, set);
    EXPECT_EQ(clntxxx_select(width, set, nullptr, nullptr, 30), 1);
    EXPECT_EQ(clntxxx_fd_isset(fd, set), 1);
    EXPECT_EQ(clntxxx_fd_isset(idle, set), 0);

    // Writable and readable at once: one count per set member, as select counts.
    std::uint32_t wset[32];
    clntxxx_fd_zero(wset);
    clntxxx_fd_set(fd, wset);
    clntxxx_fd_set(fd, set);
    EXPECT_EQ(clntxxx_select(width, set, wset, nullptr, 1), 2);
    clntxxx_close(idle);
    clntxxx_close(fd);
}

TEST(SocketLayer, AnInterruptedWaitCountsAsNothingReady) {
    qk::net::set_poll_wait([](pollfd*, nfds_t, int) {
        errno = EINTR;
        return -1;
    });
    const int fd = clntxxx_socket("udp");
    std::uint32_t set[32];
    clntxxx_fd_zero(set);
    clntxxx_fd_set(fd, set);
    EXPECT_EQ(clntxxx_select(fd + 1, set, nullptr, nullptr, 10), 0);
    EXPECT_EQ(clntxxx_wait(fd, 10), 0);
    qk::net::set_poll_wait(nullptr);
    // A descriptor that is not open is an error, not a time-out.
    clntxxx_close(fd);
    EXPECT_EQ(clntxxx_wait(fd, 0), -1);
    clntxxx_fd_zero(set);
    clntxxx_fd_set(fd, set);
    EXPECT_EQ(clntxxx_select(fd + 1, set, nullptr, nullptr, 0), -1);
}

// The wake-up ends a wait with nothing to read; data on the socket wins over it; a signal
// lasts; a wake-up that is not open is an error; none at all is the plain wait.
TEST(SocketLayer, AWakeUpEndsOnlyAWaitWithNothingToRead) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int wake = qk::net::wake_up_create();
    ASSERT_GE(wake, 0);
    EXPECT_NE(::fcntl(wake, F_GETFD) & FD_CLOEXEC, 0);

    EXPECT_EQ(clntxxx_wait_or_wake(pair[0], wake, 0), 0);  // neither
    EXPECT_EQ(clntxxx_wait_or_wake(pair[0], -1, 0), 0);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    EXPECT_EQ(clntxxx_wait_or_wake(pair[0], wake, 0), 1);  // data only
    qk::net::wake_up_signal(wake);
    EXPECT_EQ(clntxxx_wait_or_wake(pair[0], wake, 0), 1);  // data and a wake-up
    char c = 0;
    ASSERT_EQ(::read(pair[0], &c, 1), 1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(clntxxx_wait_or_wake(pair[0], wake, 600), kClntxxxWoken) << i;
    EXPECT_EQ(clntxxx_wait_or_wake(pair[0], -1, 0), 0);  // no wake-up named

    qk::net::wake_up_release(wake);
    EXPECT_EQ(clntxxx_wait_or_wake(pair[0], wake, 0), -1);
    EXPECT_EQ(errno, EBADF);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(SocketLayer, WaitServesDescriptorsAboveTheSetWidth) {
    LoopbackTcpPeer peer([](PeerConnection& c) {
        c.write("ready");
        c.waitClosed();
    });
    const int low = connect_to(peer);
    const int high = ::fcntl(low, F_DUPFD, 1500);
    if (high < 0) GTEST_SKIP() << "descriptor limit below 1500";
    EXPECT_EQ(clntxxx_wait(high, 30), 1);
    char buf[8];
    EXPECT_EQ(clntxxx_recv(high, buf, sizeof buf, 0), 5);
    ::close(high);
    clntxxx_close(low);
}

TEST(SocketLayer, AbortShutsDownEveryListedSocket) {
    LoopbackTcpPeer peer([](PeerConnection& c) { c.waitClosed(); });
    const int fd = connect_to(peer);
    clntxxx_abort();
    EXPECT_EQ(clntxxx_listed(fd), 1);
    char buf[4];
    EXPECT_EQ(clntxxx_recv(fd, buf, sizeof buf, 0), 0);
    EXPECT_EQ(clntxxx_send(fd, "x", 1, 0), -1);
    clntxxx_close(fd);
}

// The socket buffer size comes from the parameter store's "Server%.BufferSize" of the
// current slot; compared with a plain socket set to the expected size.
class SocketBuffers : public ::testing::Test {
  protected:
    void SetUp() override {
        prs_cleanup();
        cmdCfg = std::make_unique<VTaskData>("", true);
    }
    void TearDown() override {
        prs_cleanup();
        clntxxx_set_server_number_source(nullptr);
    }
    static int reference(int optionName, int size) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (size != 0) ::setsockopt(fd, SOL_SOCKET, optionName, &size, sizeof size);
        const int value = option(fd, SOL_SOCKET, optionName);
        ::close(fd);
        return value;
    }
};

TEST_F(SocketBuffers, SizeOfTheSlotFromTheParameterStore) {
    clntxxx_set_server_number_source([] { return 1; });
    EXPECT_EQ(clntxxx_socket_buffer_size(), 524288);  // unset
    ASSERT_EQ(cmdCfg->SetString(10331, "4096", true), 1);  // Server1.BufferSize
    EXPECT_EQ(clntxxx_socket_buffer_size(), 8192);
    ASSERT_EQ(cmdCfg->SetString(10331, "100000", true), 1);
    EXPECT_EQ(clntxxx_socket_buffer_size(), 100000);
    ASSERT_EQ(cmdCfg->SetString(10331, "4096", true), 1);
    clntxxx_set_server_number_source([] { return 2; });  // another slot: unset there
    EXPECT_EQ(clntxxx_socket_buffer_size(), 524288);
    // No slot chosen yet: key 10329 is another slot's key and is not read.
    ASSERT_EQ(cmdCfg->SetString(10329, "1", true), 1);  // Server9.Encrypted
    clntxxx_set_server_number_source([] { return -1; });
    EXPECT_EQ(clntxxx_socket_buffer_size(), 524288);
    clntxxx_set_server_number_source(nullptr);
    EXPECT_EQ(clntxxx_socket_buffer_size(), 524288);
}

TEST_F(SocketBuffers, SetBufSizeSetsOnlyTheChosenBuffers) {
    clntxxx_set_server_number_source([] { return 1; });
    ASSERT_EQ(cmdCfg->SetString(10331, "4096", true), 1);
    int fd = clntxxx_socket("tcp");
    EXPECT_EQ(clntxxx_setbufsiz(fd, 1, 0), 1);
    EXPECT_EQ(option(fd, SOL_SOCKET, SO_RCVBUF), reference(SO_RCVBUF, 8192));
    EXPECT_EQ(option(fd, SOL_SOCKET, SO_SNDBUF), reference(SO_SNDBUF, 0));
    int first = 0, rcv = 0, snd = 0;
    EXPECT_EQ(clntxxx_getbufsiz(fd, &first, &rcv, &snd), 1);
    EXPECT_EQ(rcv, reference(SO_RCVBUF, 8192));
    EXPECT_EQ(snd, reference(SO_SNDBUF, 0));
    EXPECT_EQ(first, snd);
    clntxxx_close(fd);

    ASSERT_EQ(cmdCfg->SetString(10331, "0", true), 1);
    fd = clntxxx_socket("tcp");
    EXPECT_EQ(clntxxx_setbufsiz(fd, 0, 1), 1);
    EXPECT_EQ(option(fd, SOL_SOCKET, SO_SNDBUF), reference(SO_SNDBUF, 524288));
    EXPECT_EQ(option(fd, SOL_SOCKET, SO_RCVBUF), reference(SO_RCVBUF, 0));
    clntxxx_close(fd);
    // A descriptor that is not a socket fails the setting and the read.
    EXPECT_EQ(clntxxx_setbufsiz(fd, 1, 0), 0);
    EXPECT_EQ(clntxxx_getbufsiz(fd, nullptr, &rcv, nullptr), 0);
}

class SocketTrace : public qk::test::RecordingTraceTest {
  protected:
    std::string all() const { return recorder_.text(); }
};

TEST_F(SocketTrace, FailedReceiveAndSelectAreTracedUnderTheNetworkSwitch) {
    LoopbackTcpPeer peer([](PeerConnection&) {});
    const int fd = connect_to(peer);
    ASSERT_EQ(clntxxx_wait(fd, 30), 1);  // the peer's close, in real seconds
    char buf[4];
    EXPECT_EQ(clntxxx_recv(fd, buf, sizeof buf, 0), 0);
    EXPECT_EQ(all(), "") << "off: nothing";
    motrace::tNET = true;
    EXPECT_EQ(clntxxx_recv(fd, buf, sizeof buf, 0), 0);
    EXPECT_NE(all().find("ENTER"), std::string::npos);
    EXPECT_NE(all().find("recv error rc [0] errno [0]"), std::string::npos) << all();
    // Only the silent socket's selects below run out: short seconds.
    ShortSeconds seconds;
    const int idle = clntxxx_socket("udp");
    std::uint32_t set[32];
    clntxxx_fd_zero(set);
    clntxxx_fd_set(idle, set);
    clearRecords();
    EXPECT_EQ(clntxxx_select(idle + 1, set, nullptr, nullptr, 1), 0);
    EXPECT_EQ(all().find("select error"), std::string::npos) << "one second is not traced";
    clntxxx_fd_set(idle, set);
    EXPECT_EQ(clntxxx_select(idle + 1, set, nullptr, nullptr, 2), 0);
    EXPECT_NE(all().find("select error rc [0]"), std::string::npos) << all();
    clntxxx_close(idle);
    clntxxx_close(fd);
}

}  // namespace
