// Captures the error that a call throws (errors are thrown as owned VError pointers), so a
// test can compare its kind, module, message id, parameters and child error with what it
// expects.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "diag/i18n_error.h"

namespace qk::test {

struct RaisedError {
    bool thrown = false;
    bool fileNotFound = false;  // a VI18NFileNotFoundError
    long module = 0;
    int id = 0;
    std::vector<std::string> parameters;
    std::vector<RaisedError> child;  // the child error, when there is one

    bool operator==(const RaisedError&) const = default;

    // The same error with the given child.
    RaisedError with_child(RaisedError c) const
    {
        RaisedError e = *this;
        e.child = {std::move(c)};
        return e;
    }
};

inline RaisedError expected_error(long module, int id, std::vector<std::string> parameters = {})
{
    return {true, false, module, id, std::move(parameters), {}};
}

// The internal error (module 0, message 4457) of a seam that is not registered; `seam` is
// the name the seam's header gives it.
inline RaisedError expected_seam_error(const std::string& seam)
{
    return expected_error(0, 4457, {"*** seam not registered: " + seam + " ***"});
}

inline RaisedError expected_file_not_found(long module, std::string fileName)
{
    return {true, true, module, VI18NFileNotFoundError::kMessageId, {std::move(fileName)}, {}};
}

inline std::ostream& operator<<(std::ostream& os, const RaisedError& e)
{
    if (!e.thrown)
        return os << "(nothing thrown)";
    os << (e.fileNotFound ? "file not found: " : "") << "module " << e.module << ", message "
       << e.id;
    for (const std::string& p : e.parameters)
        os << ", \"" << p << '"';
    for (const RaisedError& c : e.child)
        os << " <- (" << c << ")";
    return os;
}

inline RaisedError describe(const VError* error)
{
    RaisedError e;
    e.thrown = true;
    if (const auto* i18n = dynamic_cast<const VI18NError*>(error)) {
        e.fileNotFound = dynamic_cast<const VI18NFileNotFoundError*>(error) != nullptr;
        e.module = i18n->Module();
        e.id = i18n->MessageId();
        e.parameters = i18n->Parameters();
    } else {
        e.module = error->GetModule();
    }
    if (const VError* child = error->GetChildError())
        e.child = {describe(child)};
    return e;
}

// Runs the call and describes the error it throws; other exceptions pass through.
template <class Call>
RaisedError raised_by(Call&& call)
{
    try {
        call();
    } catch (VError* raw) {
        const std::unique_ptr<VError> error(raw);
        return describe(error.get());
    }
    return {};
}

}  // namespace qk::test
