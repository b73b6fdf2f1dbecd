// An in-memory tape drive for the tape channel's tests: a row of records and file marks with
// a head position, answering the channel's requests as a drive would. Records keep their
// length; a write or a file mark cuts everything after the head. A read that meets a file mark
// answers 0 bytes and leaves the head after the mark, as Linux's st driver does. Tests can make
// any call fail with an errno, cut writes short (the record then holds the bytes taken), and
// read the requests made.
//
// A row of media: `waiting` holds the media to come, in order. Unloading (kMtOffl) takes the
// medium in the drive out to `unloaded` and puts the first waiting one in its place; with none
// waiting the same medium stays (an operator puts it back).
#pragma once

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/tape_channel.h"

namespace qk::test {

class FakeTape final : public TapeDriver {
public:
    struct Item {
        bool mark = false;
        std::string bytes;
    };

    using Medium = std::vector<Item>;

    Medium items;  // the medium in the drive
    std::size_t head = 0;
    std::deque<Medium> waiting;   // media to come, the next first
    std::vector<Medium> unloaded; // media taken out, in the order they came out
    bool loaded = false;
    std::int32_t recordSize = 0;
    // Paths the test lets open, and the flags of every open in order.
    std::vector<std::string> devices{"/dev/fake0"};
    std::vector<int> openFlags;
    std::vector<std::pair<std::int16_t, std::int32_t>> ops;  // MTIOCTOP requests
    int statusRequests = 0;
    // Failures: the next call of that kind fails with the errno (then the entry is gone).
    std::optional<int> failOpen, failClose, failRead, failWrite;
    // Reads that succeed before failRead applies.
    unsigned readsBeforeFailure = 0;
    std::map<std::int16_t, int> failOp;

    // Writes take at most `limit` bytes (none taken once it reaches 0); none: no limit. A
    // test may change it while a writer thread of the channel writes: the limit is handed
    // over under its own lock.
    void setWriteLimit(std::optional<unsigned> limit)
    {
        std::lock_guard hold(writeLimitLock);
        writeLimit = limit;
    }

    int open(const char* path, int flags) override
    {
        openFlags.push_back(flags);
        if (take(failOpen))
            return -1;
        if (std::find(devices.begin(), devices.end(), path) == devices.end()) {
            errno = ENOENT;
            return -1;
        }
        return nextFd++;
    }
    int close(int) override { return take(failClose) ? -1 : 0; }
    long read(int, void* buffer, unsigned size) override
    {
        if (failRead && readsBeforeFailure > 0)
            --readsBeforeFailure;
        else if (take(failRead))
            return -1;
        if (head >= items.size())
            return 0;  // blank
        const Item& item = items[head++];
        if (item.mark)
            return 0;
        const std::size_t n = std::min<std::size_t>(size, item.bytes.size());
        std::memcpy(buffer, item.bytes.data(), n);
        return static_cast<long>(n);
    }
    long write(int, const void* buffer, unsigned size) override
    {
        if (take(failWrite))
            return -1;
        unsigned n = size;
        {
            std::lock_guard hold(writeLimitLock);
            if (writeLimit)
                n = std::min(n, *writeLimit);
        }
        items.resize(head);
        items.push_back({false, std::string(static_cast<const char*>(buffer), n)});
        ++head;
        return n;
    }
    int ioctl(int, unsigned long request, void* argument) override
    {
        if (request == kMtIocGet) {
            ++statusRequests;
            return 0;
        }
        if (request != kMtIocTop) {
            errno = EINVAL;
            return -1;
        }
        const auto& op = *static_cast<const mtop*>(argument);
        ops.emplace_back(op.mt_op, op.mt_count);
        if (auto it = failOp.find(op.mt_op); it != failOp.end()) {
            errno = it->second;
            failOp.erase(it);
            return -1;
        }
        switch (op.mt_op) {
        case kMtWeof:
            if (op.mt_count > 0) {
                items.resize(head);
                for (int i = 0; i < op.mt_count; ++i)
                    items.push_back({true, {}});
                head = items.size();
            }
            return 0;
        case kMtFsf: return over_marks(op.mt_count, true);
        case kMtBsf: return over_marks(op.mt_count, false);
        case kMtFsr: return over_records(op.mt_count, true);
        case kMtBsr: return over_records(op.mt_count, false);
        case kMtRew: head = 0; return 0;
        case kMtOffl:
            head = 0;
            loaded = false;
            if (!waiting.empty()) {
                unloaded.push_back(std::move(items));
                items = std::move(waiting.front());
                waiting.pop_front();
            }
            return 0;
        case kMtNop: return 0;
        case kMtEom: head = items.size(); return 0;
        case kMtSrsz: recordSize = op.mt_count; return 0;
        // Loading puts the head at the beginning of the medium, as a drive does.
        case kMtLoad: loaded = true; head = 0; return 0;
        default: errno = EINVAL; return -1;
        }
    }

    // The records of tape file `n` (files are separated by marks) of the medium in the drive,
    // or of another medium.
    std::vector<std::string> file(std::size_t n) const { return file(items, n); }
    static std::vector<std::string> file(const Medium& medium, std::size_t n)
    {
        std::vector<std::string> out;
        std::size_t at = 0;
        for (const Item& item : medium) {
            if (item.mark) {
                ++at;
                continue;
            }
            if (at == n)
                out.push_back(item.bytes);
        }
        return out;
    }

private:
    bool take(std::optional<int>& failure)
    {
        if (!failure)
            return false;
        errno = *failure;
        failure.reset();
        return true;
    }
    // Forward: past the n-th mark. Backward: onto the n-th mark behind the head (before it).
    int over_marks(int n, bool forward)
    {
        for (int done = 0; done < n;) {
            if (forward) {
                if (head >= items.size()) {
                    errno = EIO;
                    return -1;
                }
                if (items[head++].mark)
                    ++done;
            } else {
                if (head == 0) {
                    errno = EIO;
                    return -1;
                }
                if (items[--head].mark)
                    ++done;
            }
        }
        return 0;
    }
    int over_records(int n, bool forward)
    {
        for (int i = 0; i < n; ++i) {
            const std::size_t next = forward ? head : head - 1;
            if ((forward ? head >= items.size() : head == 0) || items[next].mark) {
                errno = EIO;
                return -1;
            }
            head = forward ? head + 1 : head - 1;
        }
        return 0;
    }
    int nextFd = 100;
    std::mutex writeLimitLock;
    std::optional<unsigned> writeLimit;
};

}  // namespace qk::test
