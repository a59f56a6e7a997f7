// Storage of large buffers that are written once, item by item, often by many threads:
// blocks of at least kLargeBlockBytes are backed by huge pages where the system offers
// them. A 4000 x 4000 score matrix otherwise takes 32k page faults on first touch, rows
// written a few cells at a time miss the translation cache on every row, and a list of
// the views of five million texts, made anew for every call, spends a third of its
// making in page faults.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace vorlith::memory {

inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;

// release_block takes the size given to allocate_block.
void* allocate_block(std::size_t bytes);
void release_block(void* p, std::size_t bytes) noexcept;

// An allocator from allocate_block whose value-less construct leaves a trivial value
// uninitialised, for buffers whose every item is written before it is read.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_block(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { release_block(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

}  // namespace vorlith::memory
