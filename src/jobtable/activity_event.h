// csl::ActivityEventEntry: the accessor of one activity event in the shared job table, with
// its five key/value parameters. An activity event is a small shared record by which a
// process announces that something is going on; the operations of csl::ProcessManager that
// post, find, remove and expire events are in activity_event.cpp too.
//
// An accessor stays valid only while its slot holds the same event; nobody tells it when
// the slot is freed.
#pragma once

#include <string>

#include "os/lockable.h"
#include "jobtable/process_table_format.h"

namespace csl {

class ActivityEventEntry {
public:
    ActivityEventEntry(OS::Lockable* lock, ACTIVITY_EVENT_ENTRY* event);
    virtual ~ActivityEventEntry();
    ActivityEventEntry(const ActivityEventEntry&) = delete;
    ActivityEventEntry& operator=(const ActivityEventEntry&) = delete;

    // Each runs under the table's lock; failures (including a key not found and five pairs
    // that all hold other keys) are logged and give false.

    // Writes the pair into the first pair that has this key or is free; the key is kept to
    // 63 characters, the value to 127.
    bool setParameter(const std::string& key, const std::string& value);
    // The value of the first pair with this key.
    bool getParameter(const std::string& key, std::string& value);
    // Empties the first pair with this key.
    bool deleteParameter(const std::string& key);
    // Empties all five pairs.
    void clearParameters();

private:
    void requireBound() const;

    OS::Lockable* m_pLock;          // the table's lock, not owned
    ACTIVITY_EVENT_ENTRY* m_Event;  // in the shared segment
};

}  // namespace csl
