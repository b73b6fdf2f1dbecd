// Account files: any bytes read as ACCOUNTS.CFG, as an account's USERS.CFG and as its
// PRIV.CFG. A record's name becomes a folder level only when it is a safe level (not empty,
// no "/", no ".."): a record loaded with a folder has such a name. A record without folders
// never makes a path of its name, so any name may load there. The first account loaded is
// written back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "job/vacs_accounts.h"

namespace {

using qk::fuzz::check;

bool safe(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos;
}

// The reader's rule: a record whose folders were built from its name has a safe name.
template <typename Record>
void check_folders(const Record& record, const char* what) {
    const bool hasFolder =
        !record.folder1.empty() || !record.folder2.empty() || !record.folder3.empty();
    if (hasFolder) check(safe(record.name()), what, record.name());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string& dir = qk::fuzz::scratch_dir();
    qk::fuzz::write_scratch_file("ACCOUNTS.CFG", bytes);
    qk::fuzz::write_scratch_file("USERS.CFG", bytes);
    qk::fuzz::write_scratch_file("PRIV.CFG", bytes);
    setenv("KP_CONF", dir.c_str(), 1);

    void* h = vacs_init();
    check(h != nullptr, "a handle with KP_CONF set");
    check(vacs_open(h, VACS_ACCOUNTS, nullptr) == 1, "the accounts load");
    std::unique_ptr<vacsacnt> first;
    while (auto* a = static_cast<vacsacnt*>(vacs_findbyname(h, VACS_ACCOUNTS, nullptr))) {
        std::unique_ptr<vacsacnt> account(a);
        check_folders(*account, "a folder built from an unsafe account name");
        if (!first) first = std::move(account);
    }
    // The users and privileges of a made-up account whose folder is the scratch folder.
    vacsacnt local;
    local.columns[1] = "x";
    local.folder1 = dir + "/";
    if (vacs_open(h, VACS_USERS, &local) == 1) {
        while (auto* u = static_cast<vacsuser*>(vacs_findbyname(h, VACS_USERS, nullptr))) {
            std::unique_ptr<vacsuser> user(u);
            check_folders(*user, "a folder built from an unsafe user name");
        }
    }
    if (vacs_open(h, VACS_PRIVILEGES, &local) == 1) {
        vacspriv privileges;
        check(vacs_readpriv(h, &privileges) == 1, "privileges read");
        check((privileges.map.map[2] & 0x0F) == 0, "no slot in the low half of byte 2");
    }
    if (first) vacs_writacnt(h, first.get());
    vacs_done(h);
    return 0;
}
