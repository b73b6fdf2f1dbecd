// Steps that several request builders share: parameter look-ups with defaults, notification
// options, the connection's original task name and alternate computer id, the vault's node
// elements of a safeset name, the tape option word and the task identifiers.
#pragma once

#include <cstdint>
#include <string>

#include "diag/module_table.h"
#include "records/request.h"

namespace job {

inline constexpr int kRequestFailed = 4374;

// 45/4374 with the message-id parameter `reason`, thrown as VI18NError*.
[[noreturn]] void request_failed(int reason);

// 45/`message` without parameters, thrown as VError*.
[[noreturn]] void pars_error(int message);

// The text of a key, empty when absent.
std::string text_of(int key);
// Whether a key holds a text that is not empty or blanks only, the text into `value`. A
// value given empty (as "/DESTINATION=$TARGET" gives when a script's variable is unset)
// counts as not given.
bool given_text(int key, std::string& value);
// The text of a key the request cannot do without: absent, empty or blanks only, it is the
// missing-value error (_ErrMissingValue, naming the key), raised before the builder opens or
// writes anything.
std::string required_text(int key);
// A password the request cannot do without: absent or empty is the missing-value error; its
// blanks are characters of the password.
std::string required_password(int key);
// A password key's text, empty when absent.
std::string password_of(int key);
bool flag(int key, bool dflt);
// The member index of an enumeration key, -1 when absent; -2 raises 45/5150, other negative
// results 45/5151.
int enum_member(int key);

// Mail options of keys 601 to 613.
void fill_notification(notopt& n);
// TaskOriginalName (else the connection's task name) and AlternateComputerId (else the
// connection's computer id) into the connection.
void fill_original_names(condef& c);
// TASK_VAULT_ID, TASK_COMPUTER_ID and TASK_ID into the connection.
void fill_task_ids(condef& c);
// Turns bandwidth throttling off when Enable_BandwidthThrottling says so.
void apply_bandwidth_switch(condef& c);

// Node elements 1 to 4 of a safeset name on a vault: address, account, user name, then
// `task`. An element that cannot be set raises 45/4374 with `reason`.
std::string vault_node_name(const condef& c, const char* task, int reason);
// Adds element 5, the safeset number taken from the file part of `source` as eight digits;
// a number below 1 raises 45/5151 with `key` and the source.
void add_safeset_number(std::string& name, const std::string& source, const char* key,
                        int reason);

// The tape option word of a request reading from a device: `base`, then Tape.Unload,
// Tape.Assist, not Tape.Use_EOD and Tape.Ignore_Label.
std::uint32_t tape_flags(std::uint32_t base);

}  // namespace job
