// Host settings: configuration and registry values by key name. This host keeps no
// settings store, so every getter hands back the default its caller passes and every
// setter accepts the value and drops it; the keys and defaults below are therefore the
// values the system runs with.
#pragma once

#include <string>

#include "core/vstring.h"

// Keys in use and the defaults their callers pass.
namespace host_setting {
// Configuration, text: the client data folder (default: the application folder).
inline constexpr const char* kClientDataDir = "ClientDataDir";
// Configuration, text: the programs folder (default: the application folder).
inline constexpr const char* kClientProgramsDir = "ClientProgramsDir";
// Configuration, text: sender address of notification mail (default empty).
inline constexpr const char* kFromAddressOverride = "FromAddressOverride";
// Configuration, number: window size of the vault packet layer.
inline constexpr const char* kAgentTcpWindowSize = "AgentTcpWindowSize";
inline constexpr unsigned kAgentTcpWindowSizeDefault = 524288;
// Configuration, number: switch of the alternate-vault step.
inline constexpr const char* kBypassSatellite = "BypassSatellite";
inline constexpr unsigned kBypassSatelliteDefault = 0;
// Registry, text: port name of the local agent service.
inline constexpr const char* kAgentPortName = "AgentPortName";
inline constexpr const char* kAgentPortNameDefault = "VSMP";
// Registry, number: TCP port of the local agent service.
inline constexpr const char* kAgentPortNumber = "AgentPortNumber";
inline constexpr unsigned kAgentPortNumberDefault = 808;
// Registry, number: fill factor of the delta hash index in percent.
inline constexpr const char* kDTXFillFactor = "DTXFillFactor";
inline constexpr unsigned kDTXFillFactorDefault = 75;
// Registry, number: statistics switch of the delta hash index.
inline constexpr const char* kDTXReportStats = "DTXReportStats";
inline constexpr unsigned kDTXReportStatsDefault = 0;
}  // namespace host_setting

// Every operation writes an entry record with the key (as "keyname") and an exit record
// with its result when motrace::tUTIL, or motrace::tENTER / motrace::tEXIT, is on.

// Configuration text. With a null or empty default: returns 0 (nothing found) and leaves
// `value` as it was. Otherwise `value` becomes the default and the result is 1.
int sys_getconfigstr(const char* key, VString& value, const char* defaultValue);
int sys_getconfigstr(const char* key, std::string& value, const std::string& defaultValue);

// Accepts a configuration text and stores nothing; returns 1.
int sys_setconfigstr(const char* key, const char* value);

// Configuration number: `*value` becomes the default; returns 1 (0 for a null `value`).
int sys_getconfignum(const char* key, unsigned* value, unsigned defaultValue);

// Accepts a configuration number and stores nothing; returns 1. Writes no trace record.
int sys_setconfignum(const char* key, unsigned value, bool);

// Registry text: as the VString form of sys_getconfigstr.
int sys_getregstr(const char* key, VString& value, const char* defaultValue);

// Accepts a registry text and stores nothing; returns 1.
int sys_setregstr(const char* key, const char* value);

// Registry number: `*value` becomes the default; returns 1 (0 for a null `value`).
int sys_getregnum(const char* key, unsigned* value, unsigned defaultValue);

// Accepts a registry number and stores nothing; returns 1.
int sys_setregnum(const char* key, unsigned value);
