// The output stream manager and its growable buffer.
#include "session/output_stream_manager.h"

#include "session/registration_client.h"

#include <cstring>
#include <limits>

svcxprt::svcxprt() = default;
// Defined here rather than in the header, because deleting the owned RegistrationClientImpl needs
// its full type and the header only declares it.
svcxprt::~svcxprt() = default;

int OSMBuf::write(const char* bytes, int len, bool* full) {
    if (len < 0) return -1;
    const std::uint64_t needed = std::uint64_t{length} + static_cast<std::uint32_t>(len);
    if (needed > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return -1;
    if (needed > capacity) {
        // Whole steps, so that a run of equal pieces reallocates at most once per step.
        std::uint64_t grown = capacity == 0 && step != 0 ? step : capacity;
        // Rounds the shortfall up to whole steps. An empty manager given 40,000 bytes starts at
        // 32,768, is 7,232 short and gets one more step, 65,536. A step of 0 skips this and grows
        // to the exact need.
        if (step != 0 && grown < needed) grown += (needed - grown + step - 1) / step * step;
        if (grown < needed) grown = needed;
        char* moved = static_cast<char*>(std::realloc(data.get(), grown));
        // A failed realloc leaves the old block in place and data still owns it. After a
        // successful one, data must let go of the old pointer without freeing it, since realloc
        // has already done so.
        if (moved == nullptr) return -1;
        (void)data.release();
        data.reset(moved);
        capacity = static_cast<std::uint32_t>(grown);
    }
    if (len > 0) {
        if (bytes != nullptr)
            std::memcpy(data.get() + length, bytes, static_cast<std::size_t>(len));
        else
            std::memset(data.get() + length, 0, static_cast<std::size_t>(len));
    }
    length = static_cast<std::uint32_t>(needed);
    if (full != nullptr && length >= threshold) *full = true;
    return len;
}

int OStrmMgr::write(const char* data, int len) {
    bool full = false;
    if (buf.write(data, len, &full) < 0) return -1;
    return full ? -1 : len;
}

void OStrmMgr::breakout() {
    bool ignored = false;
    (void)buf.write(nullptr, static_cast<int>(kStep), &ignored);
}

int OStrmMgr::netwOut() { return 0; }
