// The retention id manager.
#include "job/retention_id_manager.h"

#include <string>

#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "job/vtaskdata.h"

namespace csl {

namespace {

// Keeps the used ids in a set and hands out free ones in turn below the capacity. Reading a
// document goes through insert, which raises m_lastId to the highest id, so nextUnused continues
// after the ids read. Errors are thrown as pointers from new, which the catcher has to dispose of.
constexpr int kNoIdLeft = 4619;
constexpr int kIdInUse = 4620;
constexpr int kRetentionName = 11010;
constexpr int kRetentionId = 11070;
constexpr int kSlots = 10;

}  // namespace

RetentionIdManager::RetentionIdManager(const VTaskData* document, long capacity)
    : m_capacity(capacity) {
    init(document);
}

RetentionIdManager::RetentionIdManager(const VTaskData& document, long capacity)
    : RetentionIdManager(&document, capacity) {}

RetentionIdManager::RetentionIdManager(long capacity) : m_capacity(capacity) {}

void RetentionIdManager::init(const VTaskData* document) {
    if (document == nullptr) return;
    // Name and id share the slot offset: slot 3 uses 11013 and 11073. An id without a name is
    // skipped.
    for (int slot = 0; slot < kSlots; ++slot) {
        std::string name;
        document->GetString(kRetentionName + slot, &name);
        if (name.empty()) continue;
        long id = 0;
        if (document->GetNumeric(kRetentionId + slot, &id, nullptr) > 0) insert(id);
    }
}

void RetentionIdManager::insert(long id) {
    // Fullness is tested first, so a duplicate given to a full manager reports 4619, not 4620.
    if (m_ids.size() >= static_cast<unsigned long>(m_capacity))
        throw new VI18NError(kUtilModule, kNoIdLeft, I18NMessage::Parameter(m_capacity));
    if (!m_ids.insert(id).second)
        throw new VI18NError(kUtilModule, kIdInUse, I18NMessage::Parameter(id));
    if (id > m_lastId) m_lastId = id;
}

long RetentionIdManager::nextUnused() {
    if (m_ids.size() >= static_cast<unsigned long>(m_capacity))
        throw new VI18NError(kUtilModule, kNoIdLeft, I18NMessage::Parameter(m_capacity));
    // A negative capacity becomes huge in the unsigned comparison above and gets this far.
    if (m_capacity <= 0) return -1;
    // Fewer than m_capacity ids are stored, so one turn meets a free one. With capacity 4, ids 0
    // and 3 and m_lastId 3, it tries 0, then returns 1.
    for (long i = 0; i < m_capacity; ++i) {
        m_lastId = (m_lastId + 1) % m_capacity;
        if (m_ids.insert(m_lastId).second) return m_lastId;
    }
    return -1;
}

}  // namespace csl
