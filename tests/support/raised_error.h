// Captures the VI18NError that a call throws (errors are thrown as owned pointers), so a test
// can compare its module, message id and parameters with what it expects.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "diag/i18n_error.h"

namespace qk::test {

struct RaisedError {
    bool thrown = false;
    long module = 0;
    int id = 0;
    std::vector<std::string> parameters;

    bool operator==(const RaisedError&) const = default;
};

inline RaisedError expected_error(long module, int id, std::vector<std::string> parameters = {})
{
    return {true, module, id, std::move(parameters)};
}

inline std::ostream& operator<<(std::ostream& os, const RaisedError& e)
{
    if (!e.thrown)
        return os << "(nothing thrown)";
    os << "module " << e.module << ", message " << e.id;
    for (const std::string& p : e.parameters)
        os << ", \"" << p << '"';
    return os;
}

// Runs the call and describes the VI18NError it throws; other exceptions pass through.
template <class Call>
RaisedError raised_by(Call&& call)
{
    try {
        call();
    } catch (VI18NError* raw) {
        const std::unique_ptr<VI18NError> error(raw);
        return {true, error->Module(), error->MessageId(), error->Parameters()};
    }
    return {};
}

}  // namespace qk::test
