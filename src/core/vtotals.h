// VTotals: the end-of-job counters. A job defines the slots it uses (0-31), each with the id
// of the message that reports it, sets or adds to them while it runs, and at the end logs one
// message per defined slot or collects those messages for a report; the count is each
// message's only parameter. tsk_markCPU and tsk_calcCPU measure the processor time a job used.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/big_int.h"

namespace I18NMessage {
class Message;
}

class VTotals {
  public:
    static constexpr int kSlots = 32;

    // All values 0, every slot undefined.
    VTotals();
    void Init();

    // Defines a slot with its message id and start value: 1, or -1 when the slot lies outside
    // 0-31 or already has an id above 0.
    int InitTotal(int slot, int msgId, const VBigInt& value);
    // 1, or -1 (nothing changed) when the slot lies outside 0-31 or has no id.
    int SetTotal(int slot, const VBigInt& value);
    int AddToTotal(int slot, const VBigInt& amount);  // wraps modulo 2^64
    int IncrementTotal(int slot);
    // The value of a slot with an id; 0 otherwise.
    VBigInt GetTotal(int slot) const;

    // Logs, in slot order, one information message per slot with an id above 0, from the
    // module's code, with the value as a 64-bit parameter; returns 1.
    int PrintTotals(int module) const;
    // Appends the same messages to `messages` without logging them; 0 without a vector.
    int I18NPrintTotals(int module, std::vector<I18NMessage::Message>* messages) const;

  private:
    bool defined(int slot) const;
    // The message of one reported slot.
    I18NMessage::Message message_of(int slot, int module) const;

    std::array<VBigInt, kSlots> m_values{};
    std::array<std::int32_t, kSlots> m_ids{};  // 0: undefined; only ids above 0 are reported
};

// Stores the processor time used so far (microseconds, the low 32 bits) in the mark: 1, or 0
// with the mark unchanged when the processor time is not available.
int tsk_markCPU(unsigned* mark);
// Replaces the mark by the processor time used since it was set, in tenths of a second: 1, or
// 0 with the mark unchanged when the processor time is not available. The difference is taken
// modulo 2^32, so one wrap of the clock between the two calls is harmless.
int tsk_calcCPU(unsigned* mark);
