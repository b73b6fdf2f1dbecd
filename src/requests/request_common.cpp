// Steps that several request builders share.
#include "requests/request_common.h"

#include <cstdio>

#include "core/vstring.h"
#include "diag/i18n_error.h"
#include "job/parameter_store.h"
#include "job/parameter_texts.h"
#include "requests/field_text.h"
#include "names/name_parts.h"
#include "requests/request_numbers.h"

namespace job {

namespace {

// Gives the request builders one way to read parameters, apply defaults and raise errors. The
// look-up helpers wrap the prs_ functions and turn an absent key into a default or an error; the
// fill functions use them to write mail options and connection fields, and the name functions
// assemble a safeset name part by part. Nothing is cached here, so the results follow the
// parameters as they stand at each call. The connection helpers expect a condef that is already
// parsed.
constexpr int kTaskVaultId = 210;
constexpr int kTaskComputerId = 211;
constexpr int kTaskId = 212;
constexpr int kTaskOriginalName = 216;
constexpr int kAlternateComputerId = 218;
constexpr int kEnableBandwidthThrottling = 219;
constexpr int kTapeUnload = 302;
constexpr int kTapeAssist = 303;
constexpr int kTapeUseEod = 304;
constexpr int kSmtpServer = 601;
constexpr int kRecipients = 602;
constexpr int kMailOnSuccess = 603;
constexpr int kMailOnFailure = 604;
constexpr int kFromAddress = 605;
constexpr int kMailUser = 606;
constexpr int kMailPassword = 607;
constexpr int kMailDomain = 608;
constexpr int kSmtpPort = 609;
constexpr int kMailOnError = 610;
constexpr int kEnableEsmtp = 611;
constexpr int kMailTrace = 612;
constexpr int kSmtpAuth = 613;

constexpr std::size_t kIdLength = 38;

}  // namespace

void request_failed(int reason) {
    throw new VI18NError(kParsModule, kRequestFailed, I18NMessage::DBParameter(reason));
}

void pars_error(int message) {
    // Thrown through the base pointer, so it takes a handler for VError* to catch it, while
    // request_failed above throws VI18NError*.
    throw static_cast<VError*>(new VI18NError(kParsModule, message));
}

std::string text_of(int key) {
    std::string value;
    prs_getstring(key, value);
    return value;
}

bool given_text(int key, std::string& value) {
    // The look-up writes into value before the blank test, so on false the caller may still find
    // blanks in it.
    return prs_getstring(key, value) > 0 && value.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

std::string required_text(int key) {
    std::string value;
    // The error call takes no key and reports the one looked up last, so no other look-up may come
    // between the two.
    if (!given_text(key, value)) _ErrMissingValue();
    return value;
}

std::string required_password(int key) {
    VString value;
    if (prs_getpassword(key, value) < 1 || static_cast<const char*>(value)[0] == '\0')
        _ErrMissingValue();
    return static_cast<const char*>(value);
}

std::string password_of(int key) {
    VString value;
    prs_getpassword(key, value);
    return static_cast<const char*>(value);
}

bool flag(int key, bool dflt) { return prs_getboolean(key, dflt, nullptr); }

int enum_member(int key) {
    int index = 0;
    const int result = prs_getenum(key, &index);
    // Tested before the general negative case, which would otherwise also take in -2.
    if (result == -2) _ErrAmbigValue();
    if (result < 0) _ErrInvalidValue();
    // Absence needs a value of its own, as 0 can be the index of a real member.
    return result == 0 ? -1 : index;
}

// Overwrites these fields even when their keys are absent: texts become empty and the switches
// false, except ESMTP, which defaults to true.
void fill_notification(notopt& n) {
    n.mailOnSuccess = flag(kMailOnSuccess, false);
    n.mailOnError = flag(kMailOnError, false);
    n.mailOnFailure = flag(kMailOnFailure, false);
    n.server = text_of(kSmtpServer);
    n.recipients = text_of(kRecipients);
    n.sender = text_of(kFromAddress);
    n.userName = text_of(kMailUser);
    n.password = password_of(kMailPassword);
    n.domain = text_of(kMailDomain);
    int port = 0;
    // 25 is the standard SMTP port, used when no number is given.
    n.port = prs_getnumber(kSmtpPort, &port) > 0 ? port : 25;
    n.enableESMTP = flag(kEnableEsmtp, true);
    n.trace = flag(kMailTrace, false);
    n.authentication = text_of(kSmtpAuth);
}

// The connection's taskname and computerid must be filled beforehand, since they are the
// fallbacks.
void fill_original_names(condef& c) {
    std::string original = text_of(kTaskOriginalName);
    if (original.empty()) original = c.taskname;
    put_field(c.regtaskname, original);
    std::string alternate = text_of(kAlternateComputerId);
    if (alternate.empty()) alternate = c.computerid;
    put_field(c.taskcomputerid, alternate);
}

void fill_task_ids(condef& c) {
    put_field(c.taskvaultid, text_of(kTaskVaultId), kIdLength);
    // The computer id goes into computername; the field taskcomputerid is filled by
    // fill_original_names.
    put_field(c.computername, text_of(kTaskComputerId), kIdLength);
    put_field(c.taskid, text_of(kTaskId), kIdLength);
}

void apply_bandwidth_switch(condef& c) {
    // Can only switch throttling off: a connection already disabled stays so, whatever the
    // setting.
    if (!c.bandwidth.disabled && !flag(kEnableBandwidthThrottling, true)) c.bandwidth.disabled = true;
}

std::string vault_node_name(const condef& c, const char* task, int reason) {
    std::string name;
    // The order matters, because the position plus one is the part number: address 1, account 2,
    // user name 3, task 4.
    const char* elements[] = {c.address, c.account, c.username, task};
    for (int i = 0; i < 4; ++i)
        if (nam_fmtincl(name, i + 1, elements[i], NAM_NS_LOCAL) < 1) request_failed(reason);
    return name;
}

void add_safeset_number(std::string& name, const std::string& source, const char* key,
                        int reason) {
    std::string filePart;
    nam_fmtextr(filePart, 8, source.c_str(), NAM_NS_LOCAL);
    const std::int32_t number = ReadDecimal(filePart);
    if (number < 1)
        throw new VI18NError(kParsModule, kInvalidValueMessage, std::string(key), source);
    char digits[16];
    // Pads with zeros to eight digits, so 12 becomes 00000012; a larger 32-bit number has at most
    // ten digits and still fits the buffer.
    std::snprintf(digits, sizeof digits, "%08ld", static_cast<long>(number));
    if (nam_fmtincl(name, 5, digits, NAM_NS_LOCAL) < 1) request_failed(reason);
}

std::uint32_t tape_flags(std::uint32_t base) {
    std::uint32_t flags = base;
    if (flag(kTapeUnload, true)) flags |= 0x20;
    if (flag(kTapeAssist, true)) flags |= 0x40;
    // Inverted: the bit is set when the setting is off, which is the default.
    if (!flag(kTapeUseEod, false)) flags |= 0x80000;
    if (flag(kTapeIgnoreLabel, false)) flags |= 0x80;
    return flags;
}

}  // namespace job
