// The stand-in's note of what made a logon fail.
#include "oracle/client/standin/logon_problem.h"

#include <mutex>

namespace qk::oracle_standin {

namespace {

std::mutex& note_lock() {
    static std::mutex lock;
    return lock;
}

std::string& noted() {
    static std::string line;
    return line;
}

}  // namespace

void forget_logon_problem() {
    std::lock_guard guard(note_lock());
    noted().clear();
}

void note_logon_problem(std::string line) {
    std::lock_guard guard(note_lock());
    if (noted().empty()) noted() = std::move(line);
}

std::string logon_problem() {
    std::lock_guard guard(note_lock());
    return noted();
}

}  // namespace qk::oracle_standin
