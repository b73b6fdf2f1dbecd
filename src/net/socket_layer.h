// The socket layer: the thin clntxxx_ functions between the network code (the RPC client,
// the packet transport, the SMTP client) and the system's socket interface. Socket
// creation by transport name, IPv4 addresses and name look-up, connect, send and receive
// with tracing, bounded waits in whole seconds, 1024-bit descriptor sets, socket buffer
// sizes from the job parameters, and the list of the sockets the process opened.
//
// Unless stated, a function returns the socket call's result: 0 or a count for success,
// -1 for failure with errno kept for clntxxx_errno, clntxxx_error and I18N_clntxxx_error.
// Nothing here logs a message; callers log message 4103 (module 21) with the error text.
// Entry records are traced under motrace::tNET (or the entry switch) where noted.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>

#include "diag/message_parameter.h"

// ---- start and end (nothing to do on this platform) ------------------------------------
int clntxxx_startup(char* buffer, int size);  // 1
int clntxxx_cleanup();                         // 0

// ---- sockets ---------------------------------------------------------------------------
// Opens an IPv4 socket by transport name: "tcp"/"TCP" a stream socket, "udp"/"UDP" a
// datagram socket with the UDP protocol, "raw"/"RAW" a raw socket with the ICMP protocol,
// any other name (other capitalisations included) a stream socket. The descriptor joins
// the list of open sockets. Traced on entry.
int clntxxx_socket(const char* transport);
// Removes the first occurrence of `fd` from the list (when present) and closes it. Traced.
int clntxxx_close(int fd);
// Shuts down both directions of every listed socket; the list stays as it is. Traced.
void clntxxx_abort();
// How many times `fd` stands in the list of open sockets (for tests and diagnostics).
int clntxxx_listed(int fd);

// ---- addresses -------------------------------------------------------------------------
// Size of the IPv4 socket address: family 2, port and address in network order, 8 zeros.
inline constexpr int kSockAddrSize = 16;
// Fills `buf` with the IPv4 address of `host` (a dotted text, else the first IPv4 address
// the name resolves to) and `port` in network order, or, for port 0, the port of the
// service `service` for "tcp". Returns 16, or 0 when `capacity` is below 16 or the host or
// service is unknown. Traced.
int clntxxx_svcaddr(char* buf, int capacity, const char* host, const char* service, int port);
// The any-address (0.0.0.0) with `port` in network order; the other arguments are not used.
// Returns 16. Traced.
int clntxxx_bindaddr(char* buf, int unused, int port, char* unusedText);
// The any-address with port 1029; `*len` = 16. Returns 16. Traced.
int clntxxx_rpclcl(char* buf, int* len);
int clntxxx_rpcrmt(char* buf, int* len);  // 0
// The peer's address into `buf` (capacity `len`): its length, 0 when it cannot be read.
// Traced.
int clntxxx_clntaddr(int sock, char* buf, int len);

// ---- one-to-one socket and resolver calls ------------------------------------------------
int clntxxx_connect(int sock, const char* addr, int len);  // traced
int clntxxx_bind(int sock, const char* addr, int len);
int clntxxx_listen(int sock, int backlog);
int clntxxx_accept(int sock, char* addr, int* len);  // traced
int clntxxx_shutdown(int sock, int how);
int clntxxx_getsockname(int sock, sockaddr* addr, int* len);
int clntxxx_setsockopt(int sock, int level, int option, const char* value, int len);
int clntxxx_sendto(int sock, const char* buf, int len, int flags, const char* addr, int addrlen);
int clntxxx_recvfrom(int sock, char* buf, int len, int flags, char* addr, int* addrlen);
int clntxxx_gethostname(char* buf, int size);
hostent* clntxxx_gethostbyname(const char* name);
hostent* clntxxx_gethostbyaddr(const char* addr, int len, int type);
std::uint32_t clntxxx_inet_addr(const char* text);  // INADDR_NONE for a bad text

// ---- data --------------------------------------------------------------------------------
// Clear errno, then recv or send; a result below 1 is traced ("recv error " or "send
// error " with rc and errno) under motrace::tNET. The result is returned unchanged. Traced.
int clntxxx_recv(int sock, char* buf, int len, int flags);
int clntxxx_send(int sock, const char* buf, int len, int flags);
// The result of clntxxx_recv_waiting when nothing is waiting.
inline constexpr int kNothingWaiting = -2;
// clntxxx_recv of what is waiting, without blocking: a socket with nothing to read gives
// kNothingWaiting, untraced (a reader that waits only when it must asks this first).
int clntxxx_recv_waiting(int sock, char* buf, int len);
// Bytes waiting to be read on `fd`; -1 when the question fails; a negative count is given
// as the largest int. Traced.
int clntxxx_receivebytes(int fd);

// ---- waiting -----------------------------------------------------------------------------
// Waits at most `seconds` whole seconds (0 polls) until a descriptor of the sets (those
// below `nfds`) is ready; the sets are left holding the ready ones. Returns the number of
// ready set members, 0 when none (an interrupted wait counts as none), -1 on error. When
// the result is not positive, `seconds` is above 1 and motrace::tNET is on it traces
// "select error " with the result and errno. Traced. The sets cover descriptors 0 to 1023;
// for any descriptor clntxxx_wait serves.
int clntxxx_select(int nfds, void* readset, void* writeset, void* errorset, int seconds);
// Waits at most `seconds` whole seconds until `fd` is readable (`forWrite` false) or
// writable: 1 ready (a closed peer or a pending error counts as ready), 0 time out or
// interrupted, -1 on error. Any descriptor number.
int clntxxx_wait(int fd, int seconds, bool forWrite = false);
// clntxxx_wait for reading, which the wake-up `wakeUp` (net/wake_up.h; -1 for none) ends
// early: kClntxxxWoken when it is signalled and `fd` has nothing to read, else as
// clntxxx_wait (a readable `fd` wins over a signalled wake-up).
inline constexpr int kClntxxxWoken = 2;
int clntxxx_wait_or_wake(int fd, int wakeUp, int seconds);

// ---- descriptor sets: 128 bytes, descriptor d is bit d mod 32 of 32-bit word d div 32 -----
inline constexpr int kFdSetBytes = 128;
void* clntxxx_fd_zero(void* set);            // traced
void* clntxxx_fd_copy(void* dst, void* src);  // traced
// Descriptors outside 0 to 1023 are ignored (isset: 0).
void clntxxx_fd_set(int fd, void* set);
void clntxxx_fd_clr(int fd, void* set);
int clntxxx_fd_isset(int fd, void* set);
int clntxxx_fd_width();  // 1024

// ---- socket buffers ----------------------------------------------------------------------
// The configured socket buffer size: job parameter 10330 plus the current server slot
// ("Server%.BufferSize") when it is a positive number, else 524288; never below 8192. No
// slot chosen yet (slot below 0) gives 524288 without a look-up.
int clntxxx_socket_buffer_size();
// Reads, for each non-null output in order, the datagram send-buffer size (`first`), the
// receive buffer size and the send buffer size; 0 at the first failed read, else 1. Traced.
int clntxxx_getbufsiz(int sock, int* first, int* rcv, int* snd);
// Sets the receive buffer (non-zero `rcv`) and then the send buffer (non-zero `snd`) to
// clntxxx_socket_buffer_size(); the arguments choose only which. 0 when a setting fails,
// else 1. Traced; under motrace::tNET the sizes read back are traced as "Agent network
// buffer sizes ".
int clntxxx_setbufsiz(int sock, int rcv, int snd);
// Where the socket buffer size learns the current server slot: the parameter store's slot
// of the last connection set-up. Without a source the slot counts as not chosen (-1).
void clntxxx_set_server_number_source(std::function<int()> source);
// The current server slot from that source; -1 without a source.
int clntxxx_server_slot();

// ---- errors ------------------------------------------------------------------------------
int clntxxx_errno();
int clntxxx_getlasterror();
const char* clntxxx_error();  // the system's text for errno
I18NMessage::Parameter I18N_clntxxx_error();

// ---- byte order ----------------------------------------------------------------------------
std::uint32_t clntxxx_htonl(std::uint32_t v);
std::uint32_t clntxxx_ntohl(std::uint32_t v);
std::uint16_t clntxxx_htons(std::uint16_t v);
std::uint16_t clntxxx_ntohs(std::uint16_t v);
