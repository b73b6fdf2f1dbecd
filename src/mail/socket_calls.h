// The socket calls of the SMTP client, under the socket layer's names.
//
// TO BE REPLACED: this is a minimal private stand-in for the project's socket layer (net),
// which had not landed when the client was written. It offers only what the client calls,
// with the layer's signatures and failure rules, so that switching to the layer is a matter
// of replacing this pair of files by using-declarations of the layer's functions.
#pragma once

#include <cstdint>

namespace mail::sock {

// 1: nothing to start on this platform.
int clntxxx_startup(char* buffer, int size);
// An IPv4 stream socket for "tcp"; -1 on failure.
int clntxxx_socket(const char* transport);
// Fills 16 bytes with the IPv4 address of the host (dotted text or a name) and the port;
// 16, or 0 when the capacity is short or the host is unknown.
int clntxxx_svcaddr(char* buffer, int capacity, const char* host, const char* service, int port);
int clntxxx_connect(int sock, char* address, int length);
// Descriptor sets of 1024 bits, 32 words of 32 bits.
void* clntxxx_fd_zero(void* set);
void clntxxx_fd_set(int fd, void* set);
// Waits at most `seconds` for a descriptor of the read set to become readable: the number
// ready, 0 on time-out or an interrupted wait, -1 on error.
int clntxxx_select(int nfds, void* readset, void* writeset, void* errorset, int seconds);
int clntxxx_recv(int sock, char* buffer, int length, int flags);
int clntxxx_send(int sock, const char* buffer, int length, int flags);
int clntxxx_close(int fd);
int clntxxx_gethostname(char* buffer, int size);
// The current errno, and its system text.
int clntxxx_getlasterror();
const char* clntxxx_error();

}  // namespace mail::sock
