// Activity events of the shared job table: the accessor's parameter operations and the
// operations of csl::ProcessManager that post, find, remove and expire events.
#include "jobtable/activity_event.h"

#include <memory>

#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "jobtable/process_manager.h"
#include "jobtable/table_lock.h"
#include "jobtable/table_trace.h"

namespace csl {
namespace {

// Events from this number on are identified by their name too.
constexpr unsigned kNamedEvents = 100;
// An event nobody posted or looked up for this many seconds may be dropped.
constexpr std::uint32_t kEventLifetime = 86400;

// Number 0 marks a free slot, so wiping a slot to zeros is enough to free it.
bool isUsed(const ACTIVITY_EVENT_ENTRY& slot) { return slot.event != 0; }

// The selection of find and remove: event 0, an empty name and an empty value match any.
bool selected(const ACTIVITY_EVENT_ENTRY& slot, unsigned event, const std::string& name,
              const std::string& value) {
    // An argument left at 0 or empty puts no condition on the slot. For example, event 0 with
    // value "one" selects 7/"one" and 120/"one", whatever their names.
    return (event == 0 || event == slot.event) && (name.empty() || textOf(slot.eventName) == name) &&
           (value.empty() || textOf(slot.eventValue) == value);
}

// The identity of a posted event: number and value, and from 100 on the name too.
bool sameEvent(const ACTIVITY_EVENT_ENTRY& slot, unsigned event, const std::string& name,
               const std::string& value) {
    // Below 100 a name given by the caller is ignored: 50/"a name"/"v" and 50/"another"/"v" are
    // one event, while 150/"backup"/"a" and 150/"backup"/"b" are two. Unlike in selected, an empty
    // value is compared literally and matches just an empty one.
    return slot.event == event && (event < kNamedEvents || textOf(slot.eventName) == name) &&
           textOf(slot.eventValue) == value;
}

// The first pair holding `key`, or null.
ACTIVITY_EVENT_PARAM* pairOf(ACTIVITY_EVENT_ENTRY& slot, const std::string& key) {
    // Returns a pointer into the slot itself, so callers must hold the table lock for as long as
    // they use the pair.
    for (ACTIVITY_EVENT_PARAM& pair : slot.params)
        if (textOf(pair.key) == key) return &pair;
    return nullptr;
}

// A failure of a parameter operation that raised nothing (a key not found, no free pair).
struct NotDone {};

}  // namespace

// ---- the accessor ----------------------------------------------------------------------

ActivityEventEntry::ActivityEventEntry(OS::Lockable* lock, ACTIVITY_EVENT_ENTRY* event)
    : m_pLock(lock), m_Event(event) {}

// Neither the lock nor the slot is owned: the event stays posted after its accessor is gone.
ActivityEventEntry::~ActivityEventEntry() = default;

// The methods call this before their try block, so an exception from the check would reach the
// caller and not be turned into false.
void ActivityEventEntry::requireBound() const {
    qk::require(m_Event != nullptr && m_pLock != nullptr, "(m_Event != 0) && (m_pLock != 0)");
}

bool ActivityEventEntry::setParameter(const std::string& key, const std::string& value) {
    requireBound();
    try {
        const TableLock lock(m_pLock);
        for (ACTIVITY_EVENT_PARAM& pair : m_Event->params) {
            const std::string_view held = textOf(pair.key);
            // One pass looks for both cases, so a free pair ahead of the one that holds the key
            // wins.
            if (held.empty() || held == key) {
                putText(pair.key, key);
                putText(pair.value, value);
                return true;
            }
        }
        // Thrown, not returned, so that a full set of pairs takes the same logging path as a
        // failure of the lock or the table. The lock object belongs to the try block and is
        // destroyed before the handler runs.
        throw NotDone{};
    } catch (...) {
        reportTableFailure("setParameter");
        return false;
    }
}

bool ActivityEventEntry::getParameter(const std::string& key, std::string& value) {
    requireBound();
    try {
        const TableLock lock(m_pLock);
        const ACTIVITY_EVENT_PARAM* pair = pairOf(*m_Event, key);
        if (pair == nullptr) throw NotDone{};
        // Assigned only once the pair is found; a key that is not there leaves the caller's string
        // as it was.
        value = textOf(pair->value);
        return true;
    } catch (...) {
        reportTableFailure("getParameter");
        return false;
    }
}

bool ActivityEventEntry::deleteParameter(const std::string& key) {
    requireBound();
    try {
        const TableLock lock(m_pLock);
        // Looked up under the lock that also covers the wipe below, so the pair cannot change
        // hands between the two steps.
        ACTIVITY_EVENT_PARAM* pair = pairOf(*m_Event, key);
        if (pair == nullptr) throw NotDone{};
        *pair = {};
        return true;
    } catch (...) {
        reportTableFailure("deleteParameter");
        return false;
    }
}

void ActivityEventEntry::clearParameters() {
    requireBound();
    try {
        const TableLock lock(m_pLock);
        for (ACTIVITY_EVENT_PARAM& pair : m_Event->params) pair = {};
    } catch (...) {
        // There is no result to return here, so the log entry is the only sign that the pairs were
        // not emptied.
        reportTableFailure("clearParameters");
    }
}

// ---- the manager's operations on events --------------------------------------------------

std::unique_ptr<ActivityEventEntry> ProcessManager::setActivityEvent(unsigned event,
                                                                     const std::string& name,
                                                                     const std::string& value,
                                                                     isotime* time) {
    // Number 0 stands for a free slot; an event posted under it would not count as used.
    qk::require(event != 0, "0 != event");
    requireInitialized();
    // The test is "above 100": 100 itself may come without a name, although from 100 on the name
    // is part of the identity.
    if (event > kNamedEvents && name.empty()) {
        shmTrace("setActivityEvent",
                 [](std::ostream& out) { out << "ERROR: no name or event. Failing..."; });
        // An int is thrown, which handlers for std::exception do not catch. The lock has not been
        // taken yet and the table is untouched.
        throw -1;
    }
    const isotime now = localNow();
    // A caller's time goes into the event time only; the last update takes the real time. An event
    // dated three days back is therefore not expired at once.
    const isotime eventTime = time != nullptr ? *time : now;
    const TableLock lock(getGlobalLock());
    ACTIVITY_EVENT_ENTRY* slot = nullptr;
    ACTIVITY_EVENT_ENTRY* firstFree = nullptr;
    // The scan goes on past the first free slot, because the same event may sit further back;
    // stopping early would post it twice.
    for (ACTIVITY_EVENT_ENTRY& candidate : table().events) {
        if (!isUsed(candidate)) {
            if (firstFree == nullptr) firstFree = &candidate;
        } else if (sameEvent(candidate, event, name, value)) {
            slot = &candidate;
            break;
        }
    }
    if (slot == nullptr) {
        if (firstFree == nullptr) {
            // Runs only when the table is full. It takes the table lock again while this method
            // holds it, so the lock must let its holder in a second time.
            expireActivityEvents();
            for (ACTIVITY_EVENT_ENTRY& candidate : table().events) {
                if (!isUsed(candidate)) {
                    firstFree = &candidate;
                    break;
                }
            }
        }
        // Still no room, as each event was refreshed within the last day. Callers must be ready
        // for null.
        if (firstFree == nullptr) return nullptr;
        slot = firstFree;
        // Wiped first, so that a name or value not stored below reads as empty and no parameters
        // of an earlier event show through.
        clearActivityEvent(*slot);
        slot->event = event;
        if (event >= kNamedEvents) putText(slot->eventName, name);
        if (!value.empty()) putText(slot->eventValue, value);
    }
    // Reached for a found slot as well as a new one: posting again renews both times and leaves
    // the parameters alone.
    slot->eventTime = toShared(eventTime);
    slot->lastUpdate = toShared(now);
    return std::make_unique<ActivityEventEntry>(getGlobalLock(), slot);
}

std::unique_ptr<ActivityEventEntry> ProcessManager::setActivityEvent(unsigned event,
                                                                     const std::string& name,
                                                                     isotime* time) {
    return setActivityEvent(event, name, std::string(), time);
}

int ProcessManager::findActivityEvents(std::vector<std::unique_ptr<ActivityEventEntry>>& out,
                                       unsigned event, const std::string& name,
                                       const std::string& value) {
    requireInitialized();
    // Emptied before the search, so a search without a match leaves an empty vector, not older
    // results.
    out.clear();
    const TableLock lock(getGlobalLock());
    const SHARED_ISOTIME now = toShared(localNow());
    // Such a query names one event.
    const bool single = event != 0 && (event < kNamedEvents || !name.empty());
    for (ACTIVITY_EVENT_ENTRY& slot : table().events) {
        if (!isUsed(slot) || !selected(slot, event, name, value)) continue;
        // A look-up counts as use: it postpones the expiry of what it finds by a full day.
        slot.lastUpdate = now;
        out.push_back(std::make_unique<ActivityEventEntry>(getGlobalLock(), &slot));
        // With 7/"one" and 7/"two" posted, a query for 7 without a value returns and refreshes
        // just the first of them.
        if (single) break;
    }
    return static_cast<int>(out.size());
}

// With event 0 and both strings empty, each used slot is selected and the table loses all its
// events. Accessors that point to a cleared slot are not told.
void ProcessManager::removeActivityEvents(unsigned event, const std::string& name,
                                          const std::string& value) {
    requireInitialized();
    const TableLock lock(getGlobalLock());
    for (ACTIVITY_EVENT_ENTRY& slot : table().events)
        if (isUsed(slot) && selected(slot, event, name, value)) clearActivityEvent(slot);
}

void ProcessManager::expireActivityEvents() {
    requireInitialized();
    const TableLock lock(getGlobalLock());
    isotime limit = localNow();
    // dat_compare gives 1 when its first time is the earlier and 0 when both are equal, so an
    // event refreshed exactly 86400 seconds ago goes too.
    dat_subsecs(limit, kEventLifetime);
    for (ACTIVITY_EVENT_ENTRY& slot : table().events) {
        // Refreshed at or before the limit: not later than it.
        if (isUsed(slot) && dat_compare(fromShared(slot.lastUpdate), limit) != -1)
            clearActivityEvent(slot);
    }
}

}  // namespace csl
