// Helpers of the packet layer's tests: the connection error a call throws, read back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/conn_error.h"

namespace qk::net::test {

struct ConnFailure {
    int code = 0;
    long module = 0;
    int id = 0;
    std::vector<std::string> parameters;
    I18NMessage::MessageSeverity severity = I18NMessage::SeverityInfo;
};

// The VI18NConnError `call` throws, or none when it throws nothing.
template <class Call>
std::optional<ConnFailure> conn_failure(Call&& call) {
    try {
        call();
    } catch (const VI18NConnError& e) {
        return ConnFailure{e.getVal(), e.Module(), e.MessageId(), e.Parameters(), e.Severity()};
    }
    return std::nullopt;
}

}  // namespace qk::net::test
