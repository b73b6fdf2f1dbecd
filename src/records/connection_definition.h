// condef: the connection definition of one vault, a plain record that callers copy whole.
// The request builders fill it from a server slot of the job's parameters; the safeset
// session connects with it. Text fields are NUL-terminated within their sizes.
#pragma once

#include <cstdint>

#include "jobtable/bandwidth_settings.h"

struct condef {
    char address[128] = {};        // Server%.Net_Address: vault addresses, ";" or blanks between
    char account[51] = {};         // Server%.Account
    char username[51] = {};        // Server%.Username
    char taskname[1025] = {};      // the current task name
    char regtaskname[1025] = {};   // the task's original name, as the vault registered it
    char password[102] = {};       // Server%.Password (plain text in memory)
    char transport[51] = {};       // Server%.Transport, "TCP" by default
    char protocol[55] = {};        // always "BRTP"
    std::int32_t port = 0;         // the port being tried
    std::int32_t ports[10] = {};   // Server%.Service_Number
    std::int32_t nports = 0;       // entries of ports in use
    std::int32_t timeout = 0;      // RPC call time-out in seconds (0: the client's own)
    std::int32_t statustime = 0;   // time of the session's last status call
    std::uint32_t prognum = 0;     // RPC program number, 600000001 for the safeset service
    std::uint32_t versnum = 0;     // RPC version number
    std::int32_t retryperiod = 0;  // Server%.Retry_Period, seconds
    std::int32_t retrydelay = 0;   // Server%.Retry_Delay, seconds
    std::int32_t dialup = 0;       // 1 when a phonebook entry is given
    char pbookentry[257] = {};     // Server%.DialUp.PBook_Entry
    char dialupuser[51] = {};      // Server%.DialUp.Username
    char dialuppassword[90] = {};  // Server%.DialUp.Password
    char taskid[39] = {};          // TASK_ID
    char computername[39] = {};    // Server%.Computername, then TASK_COMPUTER_ID
    char taskvaultid[39] = {};     // TASK_VAULT_ID
    char vaultid[39] = {};         // Server%.VAULT_ID
    char computerid[39] = {};      // Server%.COMPUTER_ID
    char taskcomputerid[39] = {};  // AlternateComputerId, else the slot's computer id
    std::uint8_t encrypted = 0;    // Server%.Encrypted
    csl::BandwidthSettings bandwidth;
};
