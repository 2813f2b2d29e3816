// The parts of the C++ runtime that a plug-in module defines itself.
//
// Modules are built without exception support and link the C++ runtime
// statically. Left to the library, operator new and the container error
// helpers (std::__throw_length_error and friends) would throw, and linking
// them would bring in the exception objects and the stack unwinder, which
// need a newer C library than the module otherwise does. The definitions
// here take their place inside the module (they are not exported), so none
// of that is linked and nothing can be thrown into the host.
//
// operator new: when malloc fails, the failure is counted in the count the
// whole module shares (allocation_failures.h) and the memory comes from a
// fixed reserve, so the caller's code runs on with valid storage; the entry
// point or the dispatcher then sees the count change and discards the whole
// request, which returns the reserve memory. Only if the reserve is
// exhausted as well is there no way left to continue, and the process aborts.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "framework/allocation_failures.h"

namespace {

// 64 KiB in 16-byte units: more than a plug-in instance allocates while it
// is built, and suitably aligned for any type operator new must serve.
constexpr size_t kReserveUnitBytes = 16;
constexpr uint32_t kReserveUnits = 4096;
alignas(kReserveUnitBytes) unsigned char reserve[kReserveUnitBytes * kReserveUnits];

// Units handed out (low 16 bits) and blocks still in use (high 16 bits), in
// one word so both change together. The reserve is a bump allocator that
// starts over once every block handed out has been returned.
std::atomic<uint32_t> reserveState{0};

void* takeFromReserve(size_t size) {
    const size_t units = size == 0 ? 1 : (size + kReserveUnitBytes - 1) / kReserveUnitBytes;
    uint32_t state = reserveState.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t used = state & 0xFFFFu;
        if (units > kReserveUnits - used) return nullptr;
        const uint32_t next = (((state >> 16) + 1) << 16) | (used + static_cast<uint32_t>(units));
        if (reserveState.compare_exchange_weak(state, next, std::memory_order_relaxed)) {
            return reserve + static_cast<size_t>(used) * kReserveUnitBytes;
        }
    }
}

bool inReserve(const void* pointer) {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    const auto start = reinterpret_cast<uintptr_t>(reserve);
    return address >= start && address < start + sizeof reserve;
}

void returnToReserve() {
    uint32_t state = reserveState.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t blocks = (state >> 16) - 1;
        const uint32_t next = blocks == 0 ? 0 : (blocks << 16) | (state & 0xFFFFu);
        if (reserveState.compare_exchange_weak(state, next, std::memory_order_relaxed)) return;
    }
}

void* allocate(size_t size) {
    if (void* pointer = std::malloc(size == 0 ? 1 : size)) return pointer;
    zor::noteAllocationFailure();
    if (void* pointer = takeFromReserve(size)) return pointer;
    std::fputs("plug-in module: out of memory\n", stderr);
    std::abort();
}

void release(void* pointer) {
    if (inReserve(pointer)) {
        returnToReserve();
    } else {
        std::free(pointer);
    }
}

// A broken internal invariant (an index or a size the code never produces):
// there is no caller to hand an error to, and continuing would corrupt the
// host's memory.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "plug-in module: internal error: %s\n", what != nullptr ? what : "");
    std::abort();
}

}  // namespace

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
// The nothrow forms report failure to their caller, who checks for null.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* pointer) noexcept {
    release(pointer);
}
void operator delete[](void* pointer) noexcept {
    release(pointer);
}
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

extern "C" void __cxa_pure_virtual() {
    fail("pure virtual function called");
}

// The library's own copy of std::string's out-of-line members is compiled
// with exception handlers and would link the unwinder; this copy, compiled
// here without exception support, is the one the module's code binds to.
template class std::basic_string<char>;

namespace std {

void __throw_bad_exception() {
    fail("bad exception");
}
void __throw_bad_alloc() {
    fail("allocation larger than the address space");
}
void __throw_bad_array_new_length() {
    fail("bad array length");
}
void __throw_bad_cast() {
    fail("bad cast");
}
void __throw_bad_typeid() {
    fail("bad typeid");
}
void __throw_logic_error(const char* what) {
    fail(what);
}
void __throw_domain_error(const char* what) {
    fail(what);
}
void __throw_invalid_argument(const char* what) {
    fail(what);
}
void __throw_length_error(const char* what) {
    fail(what);
}
void __throw_out_of_range(const char* what) {
    fail(what);
}
void __throw_out_of_range_fmt(const char* format, ...) {
    fail(format);
}
void __throw_runtime_error(const char* what) {
    fail(what);
}
void __throw_range_error(const char* what) {
    fail(what);
}
void __throw_overflow_error(const char* what) {
    fail(what);
}
void __throw_underflow_error(const char* what) {
    fail(what);
}
void __throw_bad_function_call() {
    fail("empty function called");
}

}  // namespace std
