// Counting and failing replacements of the C allocator and operator new.
#include "realtime/allocation_hooks.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

extern "C" {
// Replaces the binary's allocation entry points and forwards them to the __libc_ functions, so
// that the replacements do not call themselves. Each request first passes admit(), which counts it
// and may refuse it; a newly obtained block then goes through track(), and freed blocks go through
// release(), which together keep a balance of blocks. The state is global atomics shared by all
// threads; the scope objects reset it and switch it on when built, and switch it off when
// destroyed. Two scopes of the same kind must therefore not overlap: the second would reset the
// first one's numbers, and the first to end would switch off both.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<int64_t> allocations{0};

std::atomic<bool> failing{false};
std::atomic<int64_t> failFirst{0};
std::atomic<bool> failRest{false};
std::atomic<int64_t> calls{0};
std::atomic<int64_t> failed{0};
// Signed, because freeing a block that was allocated before the scope takes it below zero.
std::atomic<int64_t> held{0};

// Counts the call; false when it is one that must fail.
bool admit() {
    // Counting comes before the decision to refuse, so a refused request is counted too when both
    // scopes are alive.
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (!failing.load(std::memory_order_relaxed)) return true;
    // fetch_add returns the old value, so adding 1 gives 1-based numbers, and concurrent callers
    // each get their own.
    const int64_t number = calls.fetch_add(1, std::memory_order_relaxed) + 1;
    const int64_t first = failFirst.load(std::memory_order_relaxed);
    // With first = 3, calls 1 and 2 pass and 3 fails; call 4 passes when failRest is false and
    // fails when it is true.
    if (number == first || (number > first && failRest.load(std::memory_order_relaxed))) {
        failed.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

// A null pointer means the C library itself failed, so there is no block to add to the balance.
void* track(void* pointer) {
    if (pointer != nullptr && failing.load(std::memory_order_relaxed)) {
        held.fetch_add(1, std::memory_order_relaxed);
    }
    return pointer;
}

void release(void* pointer) {
    if (pointer != nullptr && failing.load(std::memory_order_relaxed)) {
        held.fetch_sub(1, std::memory_order_relaxed);
    }
    __libc_free(pointer);
}

void* allocate(size_t size) {
    if (!admit()) return nullptr;
    // operator new must return a non-null pointer even for size 0, while malloc(0) may return
    // null, which allocateForNew would turn into std::bad_alloc.
    return track(__libc_malloc(size == 0 ? 1 : size));
}

void* allocateAligned(size_t size, std::align_val_t alignment) {
    if (!admit()) return nullptr;
    return track(__libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size));
}

void* allocateForNew(size_t size) {
    void* pointer = allocate(size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

void* allocateAlignedForNew(size_t size, std::align_val_t alignment) {
    void* pointer = allocateAligned(size, alignment);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

}  // namespace

namespace allocation_hooks {

AllocationCounter::AllocationCounter() {
    allocations.store(0);
    // Switched on only after the reset, so the count starts from zero.
    counting.store(true);
}
AllocationCounter::~AllocationCounter() {
    counting.store(false);
}
int64_t AllocationCounter::count() const {
    return allocations.load();
}

FailingAllocations::FailingAllocations(int64_t first, bool rest) {
    failFirst.store(first);
    failRest.store(rest);
    calls.store(0);
    failed.store(0);
    held.store(0);
    // Set last: admit() ignores the other fields until this is true, so the first call in the
    // scope is number 1.
    failing.store(true);
}
FailingAllocations::~FailingAllocations() {
    // Only the switch is cleared; blocks freed after this no longer change the balance.
    failing.store(false);
}
int64_t FailingAllocations::failures() const {
    return failed.load();
}
int64_t FailingAllocations::blocksHeld() const {
    return held.load();
}

}  // namespace allocation_hooks

extern "C" {

void* malloc(size_t size) noexcept {
    if (!admit()) return nullptr;
    return track(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) noexcept {
    if (!admit()) return nullptr;
    // A count and size whose product overflows are left to the C library, which returns null;
    // track() then counts nothing.
    return track(__libc_calloc(count, size));
}

void* realloc(void* pointer, size_t size) noexcept {
    if (!admit()) return nullptr;  // the old block stays valid
    void* moved = __libc_realloc(pointer, size);
    // Resizing swaps one held block for another and leaves the balance alone; only a null pointer
    // makes this a new allocation.
    return pointer == nullptr ? track(moved) : moved;
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    if (!admit()) return nullptr;
    return track(__libc_memalign(alignment, size));
}

void* memalign(size_t alignment, size_t size) noexcept {
    if (!admit()) return nullptr;
    return track(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    // Failure is reported through the return value, and *out is left untouched.
    if (!admit()) return ENOMEM;
    void* pointer = track(__libc_memalign(alignment, size));
    if (pointer == nullptr) return ENOMEM;
    *out = pointer;
    return 0;
}

void free(void* pointer) noexcept {
    release(pointer);
}

}  // extern "C"

void* operator new(size_t size) {
    return allocateForNew(size);
}
void* operator new[](size_t size) {
    return allocateForNew(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    // The null from a refused call is returned as it is, with no exception on the way.
    return allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return allocateAlignedForNew(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return allocateAlignedForNew(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void operator delete(void* pointer) noexcept {
    release(pointer);
}
void operator delete[](void* pointer) noexcept {
    release(pointer);
}
// The size is not needed, since the C library finds the block from its pointer alone.
void operator delete(void* pointer, size_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    release(pointer);
}
// Memory from __libc_memalign is freed like any other block, so the aligned forms share release().
void operator delete(void* pointer, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, size_t, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    release(pointer);
}
