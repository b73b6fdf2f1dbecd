// The output stream manager of a session of type 8 (the "OSM:" target): what such a session
// would otherwise write to a device (file-set headers and trailers, data buffers) is
// collected in one memory buffer that grows in whole steps. The buffer counts as full once
// it holds the threshold; a full write still keeps its bytes, so the caller decides what to
// do with a full manager.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

struct ss;
class RegistrationClientImpl;

// The server transport a manager is made for: the vault id, which the side that serves a
// type-8 session fills, and the registration client a target search leaves for the caller
// on the target vault's session. The transport owns that client.
struct svcxprt {
    svcxprt();
    svcxprt(const svcxprt&) = delete;
    svcxprt& operator=(const svcxprt&) = delete;
    ~svcxprt();

    char vaultid[39] = {};
    std::unique_ptr<RegistrationClientImpl> registrationClient;
};

// A growable output buffer.
class OSMBuf {
  public:
    OSMBuf(std::uint32_t threshold, std::uint32_t step) : threshold(threshold), step(step) {}
    OSMBuf(const OSMBuf&) = delete;
    OSMBuf& operator=(const OSMBuf&) = delete;
    ~OSMBuf() = default;

    // Appends `len` bytes (zero bytes when `data` is null); sets `*full` (when given) to true
    // once the length has reached the threshold and leaves it alone otherwise. Answers
    // `len`, or -1 with nothing appended when `len` is negative, the length would pass
    // 2^31 - 1 bytes or memory runs out. A write of 0 bytes allocates nothing.
    int write(const char* data, int len, bool* full);

    const char* bytes() const { return data.get(); }

    // The bytes; null while nothing has been allocated.
    std::unique_ptr<char, decltype(&std::free)> data{nullptr, &std::free};
    std::uint32_t length = 0;    // bytes held
    std::uint32_t capacity = 0;  // bytes allocated
    std::uint32_t threshold;     // length at which the buffer counts as full
    std::uint32_t step;          // allocation step; the first allocation is one step
};

class OStrmMgr {
  public:
    static constexpr std::uint32_t kThreshold = 0x10000;
    static constexpr std::uint32_t kStep = 0x8000;

    // Keeps the three arguments; the buffer starts empty. The transport and the mode are not
    // used by the operations below.
    OStrmMgr(::ss* session, svcxprt* transport, int mode)
        : ss(session), xprt(transport), mode(mode) {}
    OStrmMgr(const OStrmMgr&) = delete;
    OStrmMgr& operator=(const OStrmMgr&) = delete;
    ~OStrmMgr() = default;

    // Appends `len` bytes: `len` while the buffer stays below the threshold, -1 once the
    // length (these bytes counted) has reached it or the append failed. The bytes stay in
    // the buffer when the answer is -1 for fullness.
    int write(const char* data, int len);
    // Appends one step of zero bytes, whatever the buffer holds.
    void breakout();
    // Answers 0.
    int netwOut();

    ::ss* ss;  // the session it belongs to
    svcxprt* xprt;
    OSMBuf buf{kThreshold, kStep};
    int mode;
};
