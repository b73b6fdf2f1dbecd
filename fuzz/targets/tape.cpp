// A tape read back through the tape channel, over the in-memory drive of the tests: any row
// of records and file marks. Mounted read-only, the tape's first record is its label: the
// mount answers 1 with the label's bytes in the caller's buffer (as many as fit), or 2 with
// the buffer cleared for a blank tape or one that starts with a mark. Then each search moves
// to the next tape file, and reading it gives back the records from where the drive's head
// stood, each whole or cut to the buffer, up to the next mark.
//
// Input: a label-size byte (bit 7: a full 32768-byte buffer, else the value plus 1), then
// items: a 0 byte is a file mark, any other byte starts a record whose two-byte little-endian
// length follows (0 is taken as 1), then its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "device/tape_channel.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/fake_tape.h"

using qk::fuzz::check;

namespace {

constexpr unsigned kBuffer = 32768;

// The records from `head` up to the next mark or the end.
std::vector<std::string> records_from(const qk::test::FakeTape& tape, std::size_t head) {
    std::vector<std::string> out;
    for (std::size_t i = head; i < tape.items.size() && !tape.items[i].mark; ++i)
        out.push_back(tape.items[i].bytes.substr(0, kBuffer));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A failed mount neither waits nor asks anyone: the operator cancels (1).
    static const bool quick = [] {
        dev_set_sleeper([](int) {});
        dev_set_operator_request([](const char*, const char*) { return 1; });
        return true;
    }();
    (void)quick;
    qk::fuzz::Input in(data, size);
    const std::uint8_t sizeByte = in.byte();
    const unsigned labelSize = (sizeByte & 0x80) ? kBuffer : (sizeByte & 0x7F) + 1u;
    qk::test::FakeTape tape;
    while (!in.empty() && tape.items.size() < 64) {
        if (in.byte() == 0) {
            tape.items.push_back({true, {}});
            continue;
        }
        std::size_t length = in.byte() | static_cast<std::size_t>(in.byte()) << 8;
        if (length == 0) length = 1;
        std::string bytes(in.take(length));
        if (bytes.empty()) bytes = "x";  // an empty record would read as a mark
        tape.items.push_back({false, bytes});
    }

    qk::test::CapturedMessages messages;  // the end-of-file notices stay out of the output
    unixtape_set_driver(&tape);
    void* device = dev_assign("/dev/fake0", 0);
    check(device != nullptr, "the fake drive is not assigned");
    std::vector<char> buffer(kBuffer, 'z');
    const int mounted = dev_mount(device, "L", buffer.data(), labelSize, true, false, true, nullptr);
    const bool blank = tape.items.empty() || tape.items[0].mark;
    check(mounted == (blank ? 2 : 1), "the mount's answer does not follow the tape's start");
    if (blank) {
        check(std::string(buffer.data(), labelSize) == std::string(labelSize, '\0'),
              "a blank tape's label buffer is not cleared");
    } else {
        const std::string& label = tape.items[0].bytes;
        const std::size_t n = std::min<std::size_t>(label.size(), labelSize);
        check(std::string(buffer.data(), n) == label.substr(0, n), "the label does not read back");
    }

    void* search = nullptr;
    for (int files = 0; files < 8; ++files) {
        std::string name;
        search = dev_fsearch(device, search, "/set", &name, nullptr);
        if (search == nullptr) break;
        const std::vector<std::string> expected = records_from(tape, tape.head);
        void* file = dev_access(device, search, 0, nullptr, nullptr, nullptr);
        check(file != nullptr, "a tape file found cannot be read");
        std::vector<std::string> got;
        for (std::size_t r = 0; r <= expected.size(); ++r) {
            unsigned n = 0;
            if (dev_read(device, file, buffer.data(), kBuffer, &n, nullptr) != 1) break;
            check(n > 0 && n <= kBuffer, "a read answered 1 with a wrong length");
            got.emplace_back(buffer.data(), n);
        }
        check(got == expected, "the records of a tape file do not read back");
        dev_close(device, file, nullptr);
    }
    if (search != nullptr) dev_fsearch(device, search, nullptr, nullptr, nullptr);
    dev_dassgn(device);
    unixtape_set_driver(nullptr);
    return 0;
}
