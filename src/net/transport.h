// Sockets and transports beneath the packet protocol and the handshake. A `VSocket` moves
// raw bytes with a time-out; a `NetTransport` moves whole messages whose first four bytes are
// their total length (big-endian, the word included). `NetxxxSocket` is the socket over a
// descriptor of the socket layer, `TcpTransport` frames messages by their length word and
// `EncryptedTransport` enciphers every message but its length word over another transport.
// Transport failures are thrown as `TransportError` objects by pointer; the catcher deletes.
#pragma once

#include <functional>
#include <string>

#include "cipher/algorithm.h"

// The result of VSocket::recv when nothing arrived within the time-out.
inline constexpr int kSocketTimedOut = -999;

class VSocket {
public:
    virtual ~VSocket() = default;
    virtual VSocket* accept() = 0;
    // Bytes sent, or a negative result.
    virtual int send(signed char* buf, unsigned len) = 0;
    // Bytes received (at most `size`), 0 when the peer closed, kSocketTimedOut after
    // `timeout` seconds of silence, another negative value on failure.
    virtual int recv(signed char* buf, unsigned size, unsigned timeout) = 0;
    virtual int getLastError() = 0;
    virtual int close() = 0;
    // The descriptor's address, so that a caller may replace it in place.
    virtual int* getSocket() = 0;
};

class NetTransport {
public:
    virtual ~NetTransport() = default;
    // Sends one whole message; returns its length.
    virtual int tcpSend(char* buf, unsigned len) = 0;
    // Receives one whole message into `buf` (at most `size` bytes) and returns its length;
    // each wait for bytes lasts at most `timeout` seconds.
    virtual int tcpRecv(char* buf, unsigned size, int timeout) = 0;
    // Where a message of `length` bytes is to be received (room for at least that many).
    using Placement = std::function<char*(unsigned length)>;
    // Receives one whole message as tcpRecv does, into the storage that `place` gives once
    // the message's length is known, so that it lands where it is kept. The default receives
    // into a buffer of `size` bytes and copies the message.
    virtual int tcpRecvPlaced(const Placement& place, unsigned size, int timeout);
    virtual int setSocket(VSocket* socket) = 0;
    virtual VSocket* getSocket() = 0;
    // Whether tcpSend changes the caller's bytes (a sender that must keep them sends a copy).
    virtual bool changesSentBytes() const { return false; }
};

// A transport failure: code 100 to 107, the socket's last error (for 107 the count the base
// transport reported) and a byte count or result.
struct TransportError {
    int code;
    int error;
    int count;
};

// The socket over a socket-layer descriptor (0: no socket). The destructor closes it.
class NetxxxSocket : public VSocket {
public:
    explicit NetxxxSocket(int descriptor) : m_descriptor(descriptor) {}
    ~NetxxxSocket() override;
    NetxxxSocket(const NetxxxSocket&) = delete;
    NetxxxSocket& operator=(const NetxxxSocket&) = delete;

    VSocket* accept() override { return nullptr; }
    int send(signed char* buf, unsigned len) override;
    int recv(signed char* buf, unsigned size, unsigned timeout) override;
    int getLastError() override { return m_lastError; }
    // Shuts both directions down and closes; the descriptor field keeps its value.
    int close() override;
    int* getSocket() override { return &m_descriptor; }

private:
    int m_descriptor;
    int m_lastError = 0;
    bool m_closed = false;  // closed by close(): the destructor leaves it
    bool m_lastReadFull = false;  // the last recv got all it asked for
};

class TcpTransport : public NetTransport {
public:
    explicit TcpTransport(VSocket* socket = nullptr) : m_socket(socket) {}
    ~TcpTransport() override;
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    int tcpSend(char* buf, unsigned len) override;
    int tcpRecv(char* buf, unsigned size, int timeout) override;
    int tcpRecvPlaced(const Placement& place, unsigned size, int timeout) override;
    // Deletes (closing) the socket held so far and keeps `socket` (owned). 1.
    int setSocket(VSocket* socket) override;
    VSocket* getSocket() override { return m_socket; }

private:
    VSocket* m_socket;
};

class EncryptedTransport : public NetTransport {
public:
    // Neither the base transport nor the cipher is owned.
    EncryptedTransport(NetTransport* base, Encryption::Algorithm* cipher)
        : m_base(base), m_cipher(cipher) {}

    // Gives the key to the cipher unless it is the one held already. 0.
    int setEncryptionKey(const char* key);
    // The key held (a secret: never trace it).
    const std::string& getEncryptionKey() const { return m_key; }
    // Replaces the cipher (not owned) and keys it with the key held, if any.
    void setCipher(Encryption::Algorithm* cipher);
    Encryption::Algorithm* getCipher() const { return m_cipher; }
    // Enciphers the bytes behind the length word in place (the caller's buffer changes),
    // then sends the whole buffer through the base transport.
    int tcpSend(char* buf, unsigned len) override;
    int tcpRecv(char* buf, unsigned size, int timeout) override;
    int tcpRecvPlaced(const Placement& place, unsigned size, int timeout) override;
    int setSocket(VSocket* socket) override;
    VSocket* getSocket() override { return m_base->getSocket(); }
    bool changesSentBytes() const override { return true; }

private:
    NetTransport* m_base;
    Encryption::Algorithm* m_cipher;
    std::string m_key;
};
