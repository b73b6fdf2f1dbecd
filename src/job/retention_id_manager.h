// csl::RetentionIdManager: the retention ids a task's named retentions use, and free ids
// handed out in turn, so that a newly defined retention gets an id of its own.
#pragma once

#include <set>

class VTaskData;

namespace csl {

class RetentionIdManager {
  public:
    // An empty manager of that capacity (ids 0 to capacity - 1), then init with the document.
    RetentionIdManager(const VTaskData* document, long capacity);
    RetentionIdManager(const VTaskData& document, long capacity);
    explicit RetentionIdManager(long capacity);

    // Inserts the ids of the document's named retentions (slots 0 to 9).
    void init(const VTaskData* document);
    // Records an id as used: 4619 of module 60 when the manager is full, 4620 when the id is
    // already used (both VI18NError*).
    void insert(long id);
    // The next free id after the last one, wrapping to 0, recorded as used; -1 when none is
    // met. 4619 when the manager is full.
    long nextUnused();

    const std::set<long>& ids() const { return m_ids; }
    long lastId() const { return m_lastId; }

  private:
    std::set<long> m_ids;
    long m_lastId = -1;
    long m_capacity = 0;
};

}  // namespace csl
