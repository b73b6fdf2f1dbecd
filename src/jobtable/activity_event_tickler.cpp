// Activity events posted for the lifetime of a piece of work.
#include "jobtable/activity_event_tickler.h"

#include "jobtable/activity_event.h"
#include "jobtable/process_manager.h"
#include "jobtable/table_trace.h"

namespace csl {

ActivityEventTickler::ActivityEventTickler(unsigned event)
    : ActivityEventTickler(event, std::string(), std::string(), false) {}

// The third argument is the flag; posting a value takes the form with four arguments.
ActivityEventTickler::ActivityEventTickler(unsigned event, const std::string& name,
                                           bool postAgainAtEnd)
    : ActivityEventTickler(event, name, std::string(), postAgainAtEnd) {}

ActivityEventTickler::ActivityEventTickler(unsigned event, const std::string& name,
                                           const std::string& value, bool postAgainAtEnd)
    : m_event(event), m_name(name), m_value(value), m_postAgainAtEnd(postAgainAtEnd) {
    // Errors of the table leave the constructor. The destructor then does not run, so there is no
    // second post either.
    tickle();
}

ActivityEventTickler::~ActivityEventTickler() {
    if (!m_postAgainAtEnd) return;
    try {
        tickle();
    } catch (...) {
        reportTableFailure("tickle");  // a destructor lets nothing out
    }
}

void ActivityEventTickler::tickle() {
    // The accessor is dropped, and so is the null of a full table: the work goes on without its
    // event.
    ProcessManager::instance().setActivityEvent(m_event, m_name, m_value, nullptr);
}

}  // namespace csl
