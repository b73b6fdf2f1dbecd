// VTotals and the processor-time mark.
#include "core/vtotals.h"

#include <ctime>

#include "diag/message.h"
#include "diag/module_table.h"

// Keeps a fixed table of counters in two parallel arrays, a message id and a value per slot.
// InitTotal has to give a slot a nonzero id before the setters and adders accept it. Both
// reporting methods walk the table in slot order and skip ids of 0 or below, one logging at once
// and the other collecting what message_of builds. The processor-time functions share no state
// with the class: the caller holds the mark that tsk_markCPU fills and tsk_calcCPU turns into an
// elapsed time.
VTotals::VTotals() {
    Init();
}

void VTotals::Init() {
    m_values.fill(VBigInt());
    m_ids.fill(0);
}

bool VTotals::defined(int slot) const {
    return slot >= 0 && slot < kSlots && m_ids[slot] != 0;
}

int VTotals::InitTotal(int slot, int msgId, const VBigInt& value) {
    // Only an id above 0 blocks a new definition, so a slot with a negative id passes defined()
    // and can still be defined again.
    if (slot < 0 || slot >= kSlots || m_ids[slot] > 0) return -1;
    m_ids[slot] = msgId;
    m_values[slot] = value;
    return 1;
}

int VTotals::SetTotal(int slot, const VBigInt& value) {
    if (!defined(slot)) return -1;
    m_values[slot] = value;
    return 1;
}

int VTotals::AddToTotal(int slot, const VBigInt& amount) {
    if (!defined(slot)) return -1;
    m_values[slot] += amount;
    return 1;
}

int VTotals::IncrementTotal(int slot) {
    if (!defined(slot)) return -1;
    ++m_values[slot];
    return 1;
}

VBigInt VTotals::GetTotal(int slot) const {
    return defined(slot) ? m_values[slot] : VBigInt();
}

// Indexes the arrays unchecked; the caller passes a slot from its own loop over the table.
I18NMessage::Message VTotals::message_of(int slot, int module) const {
    return I18NMessage::Message(m_ids[slot], msg_mod2str(module), I18NMessage::SeverityInfo,
                                I18NMessage::Parameter(m_values[slot]));
}

int VTotals::PrintTotals(int module) const {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (m_ids[slot] <= 0) continue;
        I18NMessage::Message::LogMsg(m_ids[slot], msg_mod2str(module), I18NMessage::SeverityInfo,
                                     I18NMessage::Parameter(m_values[slot]));
    }
    return 1;
}

int VTotals::I18NPrintTotals(int module, std::vector<I18NMessage::Message>* messages) const {
    if (messages == nullptr) return 0;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (m_ids[slot] > 0) messages->push_back(message_of(slot, module));
    }
    return 1;
}

int tsk_markCPU(unsigned* mark) {
    const std::clock_t now = std::clock();
    if (now == static_cast<std::clock_t>(-1)) return 0;
    *mark = static_cast<unsigned>(now);
    return 1;
}

int tsk_calcCPU(unsigned* mark) {
    const std::clock_t now = std::clock();
    if (now == static_cast<std::clock_t>(-1)) return 0;
    // Unsigned subtraction holds across one wrap: a mark of 4294967290 and a reading of 4 give 10.
    const unsigned elapsed = static_cast<unsigned>(now) - *mark;
    *mark = static_cast<unsigned>(static_cast<double>(elapsed) * 10.0 / 1000000.0);
    return 1;
}
