// The stand-in's note of what made a logon fail.
#include "oracle/client/standin/logon_problem.h"

#include <mutex>
#include <vector>

namespace qk::oracle_standin {

namespace {

struct Miss {
    std::string alias;
    std::filesystem::path database;
};

struct Notes {
    std::string fault;
    std::string service;      // of the names that missed; they all name the same one
    std::vector<Miss> misses;  // in the order tried
};

std::mutex& note_lock() {
    static std::mutex lock;
    return lock;
}

Notes& noted() {
    static Notes notes;
    return notes;
}

}  // namespace

void forget_logon_problem() {
    std::lock_guard guard(note_lock());
    noted() = Notes();
}

void note_logon_problem(std::string line) {
    std::lock_guard guard(note_lock());
    if (noted().fault.empty()) noted().fault = std::move(line);
}

void note_no_database(std::string_view alias, std::string_view service,
                      const std::filesystem::path& database) {
    std::lock_guard guard(note_lock());
    std::vector<Miss>& misses = noted().misses;
    if (misses.empty()) noted().service = service;
    // The connector may try one name twice (an empty host, then localhost): told once.
    for (const Miss& miss : misses) {
        if (miss.alias == alias) return;
    }
    misses.push_back(Miss{std::string(alias), database});
}

void note_database_found() {
    std::lock_guard guard(note_lock());
    noted() = Notes();
}

std::string logon_problem() {
    std::lock_guard guard(note_lock());
    const Notes& notes = noted();
    if (!notes.fault.empty() || notes.misses.empty()) return notes.fault;
    std::string line;
    if (notes.service.empty()) {
        line = "No service is named in the names tried (//<host>[:port]/<service>):";
        for (const Miss& miss : notes.misses) line += " " + miss.alias + ",";
    } else {
        line = "No stand-in database of service " + notes.service +
               " exists under the names tried:";
        for (const Miss& miss : notes.misses) {
            line += " " + miss.alias + " (" + miss.database.string() + "),";
        }
    }
    line.back() = '.';
    return line;
}

}  // namespace qk::oracle_standin
