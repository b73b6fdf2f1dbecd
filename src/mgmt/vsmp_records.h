// Records of the management protocol that callers outside the management client fill or
// read: the connection settings of the local agent service and one operator request.
#pragma once

#include <cstdint>

#include "core/vstring.h"

// How to reach the local agent service (settings of the client, not sent).
struct VSMPConnectInfo {
    VString host;              // the agent's address; empty by default
    VString protocol = "TCP";  // the transport
    std::uint16_t port = 808;  // the TCP port; 0: look the service name up
    VString service;           // the port's service name; empty by default
};

// One operator request, fields in the order they are sent. The operating-system layer puts
// the default option's index into `optionArgument` and the request flags into
// `answerSize`.
struct _VSMPOperRequest {
    std::uint32_t requestId = 0;  // a random number that tells requests apart
    std::uint32_t type = 0;       // 1 response required, 2 note, 3 warning, 4 error
    VString prompt;               // the prompt, untranslated (the agent translates it)
    VString options;              // the answers allowed, separated by commas
    std::uint32_t optionArgument = 0;
    std::uint32_t answerSize = 0;
};
