// csl::ActivityEventTickler: posts an activity event for the lifetime of a piece of work,
// when the work begins and, when asked, again when it ends. The process's job table must be
// initialised before a tickler is built; a tickler does not initialise it.
#pragma once

#include <string>

namespace csl {

class ActivityEventTickler {
public:
    explicit ActivityEventTickler(unsigned event);
    ActivityEventTickler(unsigned event, const std::string& name, bool postAgainAtEnd);
    ActivityEventTickler(unsigned event, const std::string& name, const std::string& value,
                         bool postAgainAtEnd);
    // Posts the event again when asked to at construction.
    ~ActivityEventTickler();
    ActivityEventTickler(const ActivityEventTickler&) = delete;
    ActivityEventTickler& operator=(const ActivityEventTickler&) = delete;

    // Posts the event in the process-wide table, with the current time.
    void tickle();

private:
    unsigned m_event;
    std::string m_name;
    std::string m_value;
    bool m_postAgainAtEnd;
};

}  // namespace csl
