// Preloaded into a program under test to make one allocation fail as an exhausted memory
// would: the first `operator new` of QK_FAIL_NEW_SIZE bytes throws std::bad_alloc; every other
// allocation is served by malloc. A test names the size of the object whose construction it
// wants to fail.
#include <cstdlib>
#include <new>

namespace {

std::size_t failingSize() {
    static const std::size_t size = [] {
        const char* text = std::getenv("QK_FAIL_NEW_SIZE");
        return text != nullptr ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 0;
    }();
    return size;
}

bool failed = false;

}  // namespace

void* operator new(std::size_t size) {
    if (size != 0 && size == failingSize() && !failed) {
        failed = true;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
