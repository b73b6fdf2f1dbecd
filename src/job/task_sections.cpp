// Task document entries by id range: deleting keys, sections and slots, copying sections
// into another document, and merging documents.
#include <algorithm>

#include "core/precondition.h"
#include "job/vtaskdata.h"

namespace {

// Deletes, copies and merges document entries chosen by id, with both ends of a range included.
// The section and slot operations check their bounds before they touch an entry, so a failed check
// leaves the documents as they were. Copying goes through the target's SetString, so the target's
// own version and type decide what it takes. Merge writes to the entry list directly and skips
// that test.
void requireRange(int start, int end) { qk::require(start <= end, "start <= end"); }

// The range form of DeleteKey calls requireRange alone, so it also works on plain keys below
// 10000; section operations refuse those.
void requireSection(int start, int end) {
    requireRange(start, end);
    qk::require(start >= tok_indexed_entries_start, "start >= tok_indexed_entries_start");
}

void requireSlots(int startSlot, int endSlot) {
    qk::require(startSlot <= endSlot, "startSlot <= endSlot");
    qk::require(startSlot >= 0 && endSlot < tok_indexed_entries_max_slot_size,
                "startSlot >= 0 && endSlot < tok_indexed_entries_max_slot_size");
}

// The slot of an entry id as the slot operations take it: its last decimal digit.
bool inSlots(int id, int startSlot, int endSlot) {
    // The key part of the id plays no role: 10013, 10023 and 10303 all lie in slot 3, so one slot
    // can be handled across several keys.
    const int slot = id % 10;
    return slot >= startSlot && slot <= endSlot;
}

}  // namespace

bool VTaskData::DeleteKey(int id) {
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                    [id](const VTDEntry& e) { return e.m_keyId == id; });
    // A missing key is reported as false, not as an error, so deleting the same id twice gives
    // true and then false.
    if (entry == m_entries.end()) return false;
    m_entries.erase(entry);
    return true;
}

bool VTaskData::DeleteKey(int start, int end) {
    requireRange(start, end);
    if (start == end) return DeleteKey(start);
    return std::erase_if(m_entries, [&](const VTDEntry& e) {
               return e.m_keyId >= start && e.m_keyId <= end;
           }) > 0;
}

bool VTaskData::DeleteSection(int start, int end) {
    requireSection(start, end);
    return std::erase_if(m_entries, [&](const VTDEntry& e) {
               return e.m_keyId >= start && e.m_keyId <= end;
           }) > 0;
}

bool VTaskData::DeleteSectionSlot(int start, int end, int startSlot, int endSlot) {
    requireSection(start, end);
    requireSlots(startSlot, endSlot);
    return std::erase_if(m_entries, [&](const VTDEntry& e) {
               return e.m_keyId >= start && e.m_keyId <= end &&
                      inSlots(e.m_keyId, startSlot, endSlot);
           }) > 0;
}

bool VTaskData::DeleteSectionSlot(int start, int end, int slot) {
    return DeleteSectionSlot(start, end, slot, slot);
}

bool VTaskData::CopySection(VTaskData* target, int start, int end) {
    requireSection(start, end);
    qk::require(target != nullptr, "target != nullptr");
    bool matched = false;
    for (const VTDEntry& entry : m_entries) {
        if (entry.m_keyId < start || entry.m_keyId > end) continue;
        target->SetString(entry.m_keyId, entry.m_value, true);
        // Set whatever SetString returned: the result tells whether the source had entries in the
        // range, not whether the target accepted them.
        matched = true;
    }
    return matched;
}

bool VTaskData::CopySectionSlot(VTaskData* target, int start, int end, int startSlot,
                                int endSlot) {
    requireSection(start, end);
    requireSlots(startSlot, endSlot);
    qk::require(target != nullptr, "target != nullptr");
    bool matched = false;
    for (const VTDEntry& entry : m_entries) {
        if (entry.m_keyId < start || entry.m_keyId > end ||
            !inSlots(entry.m_keyId, startSlot, endSlot))
            continue;
        // The target's own conversion, then its SetRaw: what its SetString does.
        target->SetString(entry.m_keyId, entry.m_value, true);
        matched = true;
    }
    return matched;
}

bool VTaskData::CopySectionSlot(VTaskData* target, int start, int end, int slot) {
    return CopySectionSlot(target, start, end, slot, slot);
}

// A key present in both documents keeps its place here and takes the other's value; a new key goes
// to the end with the version of the entry it came from.
void VTaskData::Merge(const VTaskData& other) {
    for (const VTDEntry& from : other.m_entries) {
        bool present = false;
        for (VTDEntry& entry : m_entries) {
            if (entry.m_keyId != from.m_keyId) continue;
            entry.m_value = from.m_value;
            present = true;
        }
        // Flags and name from the key table as for any new entry; the other document's
        // flags when the key has no row.
        if (!present)
            m_entries.emplace_back(from.m_keyId, from.m_value, from.m_version,
                                   static_cast<int>(from.m_flags));
    }
}
