// Sockets and transports: NetxxxSocket over the socket layer, length-framed messages over
// a socket, and the enciphering transport.
#include "net/transport.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "net/socket_layer.h"
#include "net/wire_words.h"

namespace {

// Sends and receives whole messages whose first four bytes hold the total length, those four
// included. The socket class reports failures through return values and keeps the last error,
// while the framing code throws a pointer to a new TransportError whose code names the failed
// step. The enciphering transport wraps another transport and changes only what follows the length
// word, so the framing beneath it can still read the length. A socket must be set before a message
// moves, and a cipher before a changed key is given.
[[noreturn]] void throw_transport(int code, int error, int count) {
    throw new TransportError{code, error, count};
}

}  // namespace

// ---- NetxxxSocket ---------------------------------------------------------------------------

NetxxxSocket::~NetxxxSocket() {
    // A descriptor closed by close() is closed again only when it has since been replaced
    // by a new socket of the socket layer (a reconnection stores it in place).
    if (m_descriptor != 0 && (!m_closed || clntxxx_listed(m_descriptor) > 0)) {
        clntxxx_shutdown(m_descriptor, 2);
        clntxxx_close(m_descriptor);
    }
}

int NetxxxSocket::send(signed char* buf, unsigned len) {
    if (m_descriptor == 0) return -1;
    const int rc = clntxxx_send(m_descriptor, reinterpret_cast<const char*>(buf), static_cast<int>(len), 0);
    if (rc != static_cast<int>(len)) m_lastError = clntxxx_getlasterror();
    return rc;
}

int NetxxxSocket::recv(signed char* buf, unsigned size, unsigned timeout) {
    if (m_descriptor == 0) return -1;
    // After a read that got all it asked for (a message's length word, say) the next one's
    // bytes are likely to be waiting already: it takes them without the wait's system call,
    // and waits only when nothing is there.
    char* into = reinterpret_cast<char*>(buf);
    // Starting from this value sends a first read, or one after a short read, straight to the
    // wait.
    int rc = kNothingWaiting;
    if (m_lastReadFull) rc = clntxxx_recv_waiting(m_descriptor, into, static_cast<int>(size));
    if (rc == kNothingWaiting) {
        const int ready = clntxxx_wait(m_descriptor, static_cast<int>(timeout));
        if (ready < 0) {
            m_lastError = clntxxx_getlasterror();
            return ready;
        }
        // An interrupted wait also ends here, possibly before the time is up. m_lastReadFull keeps
        // its value, so a retry may again try the read without waiting.
        if (ready == 0) return kSocketTimedOut;
        rc = clntxxx_recv(m_descriptor, into, static_cast<int>(size), 0);
    }
    m_lastReadFull = rc == static_cast<int>(size);
    if (rc != static_cast<int>(size)) m_lastError = clntxxx_getlasterror();
    return rc;
}

int NetxxxSocket::close() {
    if (m_descriptor == 0) return -1;
    clntxxx_shutdown(m_descriptor, 2);
    const int rc = clntxxx_close(m_descriptor);
    if (rc != 0) m_lastError = clntxxx_getlasterror();
    // The descriptor number is kept, so this flag is what stops the destructor from closing a
    // number that may since belong to something else.
    m_closed = true;
    m_lastReadFull = false;
    return rc;
}

// ---- NetTransport --------------------------------------------------------------------------

int NetTransport::tcpRecvPlaced(const Placement& place, unsigned size, int timeout) {
    // The length is known only after the receive, so the message goes through a temporary buffer
    // and place is not called when nothing arrived.
    std::vector<char> buf(size);
    const int len = tcpRecv(buf.data(), size, timeout);
    if (len > 0) std::memcpy(place(static_cast<unsigned>(len)), buf.data(), static_cast<std::size_t>(len));
    return len;
}

// ---- TcpTransport -------------------------------------------------------------------------

TcpTransport::~TcpTransport() { delete m_socket; }

int TcpTransport::tcpSend(char* buf, unsigned len) {
    // This check comes before the socket is used, hence the null test.
    if (len < 4) throw_transport(100, m_socket != nullptr ? m_socket->getLastError() : 0, static_cast<int>(len));
    const int rc = m_socket->send(reinterpret_cast<signed char*>(buf), len);
    if (rc != static_cast<int>(len)) throw_transport(101, m_socket->getLastError(), rc);
    return static_cast<int>(len);
}

int TcpTransport::tcpRecv(char* buf, unsigned size, int timeout) {
    return tcpRecvPlaced([buf](unsigned) { return buf; }, size, timeout);
}

int TcpTransport::tcpRecvPlaced(const Placement& place, unsigned size, int timeout) {
    // The limit applies to each recv, not to the whole message; a negative one becomes 0, which
    // polls.
    const auto wait = static_cast<unsigned>(timeout < 0 ? 0 : timeout);
    char word[4];
    unsigned got = 0;
    while (got < 4) {
        const int rc = m_socket->recv(reinterpret_cast<signed char*>(word + got), 4 - got, wait);
        if (rc < 0) throw_transport(102, m_socket->getLastError(), rc);
        // Zero means the peer closed; the count (0 to 3) tells a close between messages from one
        // inside the length word.
        if (rc == 0) throw_transport(103, m_socket->getLastError(), static_cast<int>(got));
        got += static_cast<unsigned>(rc);
    }
    const std::uint32_t total = qk::net::get_word(word);
    // The smallest message is the word plus one byte. Checking before place means it is never
    // asked for more than size bytes.
    if (total < 5 || total > size) throw_transport(104, m_socket->getLastError(), static_cast<int>(total));
    char* buf = place(total);
    for (int i = 0; i < 4; ++i) buf[i] = word[i];
    // With total 12, got starts at 4 and 8 bytes are asked for; if 3 come, got is 7 and the next
    // read asks for 5.
    while (got < total) {
        const int rc = m_socket->recv(reinterpret_cast<signed char*>(buf + got), total - got, wait);
        if (rc < 0) throw_transport(105, m_socket->getLastError(), rc);
        if (rc == 0) throw_transport(106, m_socket->getLastError(), static_cast<int>(got));
        got += static_cast<unsigned>(rc);
    }
    return static_cast<int>(total);
}

int TcpTransport::setSocket(VSocket* socket) {
    // The transport owns its socket; setting the same one again must not delete it.
    if (socket != m_socket) delete m_socket;
    m_socket = socket;
    return 1;
}

// ---- EncryptedTransport -------------------------------------------------------------------

int EncryptedTransport::setEncryptionKey(const char* key) {
    const std::string text = key != nullptr ? key : "";
    if (text == m_key) return 0;
    m_key = text;
    m_cipher->setKey(m_key.c_str());
    return 0;
}

int EncryptedTransport::tcpSend(char* buf, unsigned len) {
    // Enciphers in place, so the caller's buffer no longer holds the plain text afterwards; of 20
    // bytes, the last 16 change.
    if (len > 4) m_cipher->encrypt(reinterpret_cast<signed char*>(buf + 4), len - 4);
    const int rc = m_base->tcpSend(buf, len);
    if (rc != static_cast<int>(len)) throw_transport(107, rc, static_cast<int>(len));
    return rc;
}

int EncryptedTransport::tcpRecv(char* buf, unsigned size, int timeout) {
    return tcpRecvPlaced([buf](unsigned) { return buf; }, size, timeout);
}

int EncryptedTransport::tcpRecvPlaced(const Placement& place, unsigned size, int timeout) {
    char* buf = nullptr;
    // The lambda notes where the base put the message, so that it can be deciphered there.
    const int len = m_base->tcpRecvPlaced([&](unsigned length) { return buf = place(length); }, size, timeout);
    if (len > 4) m_cipher->decrypt(reinterpret_cast<signed char*>(buf + 4), static_cast<unsigned>(len - 4));
    return len;
}

int EncryptedTransport::setSocket(VSocket* socket) {
    m_base->setSocket(socket);
    return 0;
}

void EncryptedTransport::setCipher(Encryption::Algorithm* cipher) {
    m_cipher = cipher;
    // A new cipher needs the stored key here, because setEncryptionKey skips a key equal to the
    // stored one.
    if (!m_key.empty() && m_cipher != nullptr) m_cipher->setKey(m_key.c_str());
}
