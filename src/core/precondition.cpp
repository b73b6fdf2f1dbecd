// Reporting of violated preconditions.
#include "core/precondition.h"

namespace qk {
namespace {

// Turns a failed check into an exception whose message joins the condition text with the file,
// line and function of the place.
std::string describe(const char* condition, const std::source_location& where) {
    std::string text = "precondition failed: ";
    text += condition;
    text += " (";
    text += where.file_name();
    text += ":";
    text += std::to_string(where.line());
    text += " in ";
    text += where.function_name();
    text += ")";
    return text;
}

}  // namespace

// The condition is also kept by itself, so that condition() returns it without the place that
// what() adds.
PreconditionError::PreconditionError(const char* condition, const std::source_location& where)
    : std::logic_error(describe(condition, where)), condition_(condition) {}

void precondition_failed(const char* condition, const std::source_location& where) {
    throw PreconditionError(condition, where);
}

}  // namespace qk
