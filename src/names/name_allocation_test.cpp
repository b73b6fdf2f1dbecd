// Parsing and matching run once per file of a walk or a restore: they must not allocate.
// This program's operator new counts the allocations made between two points.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "names/name_matching.h"
#include "names/name_parts.h"
#include "names/raw_selection_list.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// The replacements pair malloc with free; the compiler cannot see that they belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

TEST(NameAllocation, ParsingAndMatchingAllocateNothing) {
    filelst list[3];
    list[0].name = "/home/*/docs/";
    list[1].name = "*.c";
    const char* names[] = {"/home/u/docs/a/b/report.txt", "C:\\a\\b\\f.txt",
                           "HOST\"u p\"::D:\\x\\y.z", "\\\\srv\\shr\\d\\f.c"};
    const int spaces[] = {2, 0, 0, 8};

    const long before = g_allocations.load();
    namblk dsc;
    int results = 0;
    for (int i = 0; i < 4; ++i) {
        results += nam_fmt2dsc(&dsc, names[i], spaces[i], 0);
        results += nam_fmtmatch("/home/./*.txt", 2, names[i], spaces[i], 0);
        results += nam_fmtmatch("*.c", spaces[i], names[i], spaces[i], 0);
        results += nam_lstmatch(list, 2, names[i], spaces[i]);
        results += nam_partmatches(names[i], "*b*.?xt", true) ? 1 : 0;
        results += nam_wildcmp("*.txt", 5, 0, names[i], 8, spaces[i]);
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
    EXPECT_GT(results, 0);

    const std::string counted(64, 'x');  // the counter sees what does allocate
    EXPECT_GT(g_allocations.load() - before, 0);
}

}  // namespace
