// Helpers of the management client's tests: the settings that reach the agent simulator, the
// wire bytes of a date-time written by hand, and the clear text of a scrambled password.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "core/kp_helpers.h"
#include "core/password.h"
#include "mgmt/vsmp_records.h"
#include "net/net_test_support.h"
#include "net/xdr.h"

namespace qk::mgmt::test {

// The settings of the library's own callers, at the simulator's port.
inline VSMPConnectInfo agent_settings(int port) {
    VSMPConnectInfo info;
    info.host = "127.0.0.1";
    info.protocol = "tcp";
    info.port = static_cast<std::uint16_t>(port);
    return info;
}

// The 20 wire bytes of a date-time: the zone word (flags above the 12-bit bias), the year,
// eight single bytes, the last word.
inline std::string time_bytes(const isotime& t) {
    using qk::net::test::be32;
    const unsigned zone = ((static_cast<unsigned>(t.flags) & 0xF) << 12) | (static_cast<unsigned>(t.tzbias) & 0xFFF);
    std::string out = be32(zone) + be32(static_cast<std::uint32_t>(t.year));
    for (unsigned char b : {t.month, t.day, t.hour, t.minute, t.second, t.hundredths, t.tenthousandths, t.millionths})
        out += static_cast<char>(b);
    return out + be32(t.reserved);
}

// The clear text of an authorisation password's hex digits, by the password scrambler (the
// scrambler salts each record, so the bytes differ between calls; what they descramble to
// does not).
inline std::string descrambled(const std::string& hexText, const char* key) {
    signed char record[kSysAuthPasswordBytes];
    char clear[kSysAuthPasswordBytes + 1] = {};
    EXPECT_TRUE(kp_dehexify(hexText.c_str(), record));
    kp_decryptpassword(record, key, -1, kSysAuthPasswordBytes, clear);
    return clear;
}

// The bytes a filter writes into a fresh stream of the given version (empty on failure).
inline std::string encoded(std::uint32_t vers, const std::function<int(xdr*)>& filter, bool* ok = nullptr) {
    std::vector<char> buf(65536);
    xdr x;
    xdrmem_create(&x, buf.data(), static_cast<unsigned>(buf.size()), XDR_ENCODE);
    x.vers = vers;
    const int done = filter(&x);
    if (ok != nullptr) *ok = done == 1;
    return done == 1 ? std::string(buf.data(), x_getpostn(&x)) : std::string();
}

// Decodes `bytes` at `vers`; true when the filter succeeded and (`wholly`) read every byte.
inline bool decoded(const std::string& bytes, std::uint32_t vers, const std::function<int(xdr*)>& filter,
                    bool wholly = true) {
    std::string storage = bytes;
    xdr x;
    xdrmem_create(&x, storage.data(), static_cast<unsigned>(storage.size()), XDR_DECODE);
    x.vers = vers;
    if (filter(&x) != 1) return false;
    return !wholly || x_getpostn(&x) == storage.size();
}

// One byte on the wire.
inline std::string byte(unsigned char b) { return std::string(1, static_cast<char>(b)); }

// A bounded list on the wire: the count word, then `count` copies of `entry`.
inline std::string list_bytes(std::uint32_t count, const std::string& entry) {
    std::string out = qk::net::test::be32(count);
    for (std::uint32_t i = 0; i < count; ++i) out += entry;
    return out;
}

// A bounded list under test: its filter (directly, or inside its reply, which `tail` ends)
// and the list's count in memory.
struct ListCapacity {
    const char* name;
    std::uint32_t capacity;
    std::string entry;
    std::function<int(xdr*)> filter;
    std::uint32_t* count;
    std::string tail = {};
};

// `capacity` entries decode and encode back to the same bytes; one more fails both ways,
// and a decode of it leaves the count 0.
inline void check_list_capacity(const ListCapacity& c, std::uint32_t vers = 6002) {
    const std::string full = list_bytes(c.capacity, c.entry) + c.tail;
    ASSERT_TRUE(decoded(full, vers, c.filter)) << c.name;
    EXPECT_EQ(*c.count, c.capacity) << c.name;
    EXPECT_EQ(qk::net::test::hex(encoded(vers, c.filter)), qk::net::test::hex(full)) << c.name;
    EXPECT_FALSE(decoded(list_bytes(c.capacity + 1, c.entry) + c.tail, vers, c.filter, false)) << c.name;
    EXPECT_EQ(*c.count, 0u) << c.name;
    *c.count = c.capacity + 1;
    bool ok = true;
    encoded(vers, c.filter, &ok);
    EXPECT_FALSE(ok) << c.name;
    *c.count = 0;
}

}  // namespace qk::mgmt::test
