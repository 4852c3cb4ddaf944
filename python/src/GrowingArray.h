// A growing array of plain values in memory of the C heap, grown with
// realloc: a large block grows and shrinks in place in the address space, so
// that gathering a column never holds it twice, and the memory can be handed
// to an owner that frees it with free().
#pragma once

#include <cstdlib>
#include <new>
#include <type_traits>

namespace kelvara_python {

template <typename T>
class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved by realloc");

public:
    GrowingArray() = default;
    GrowingArray(const GrowingArray&) = delete;
    GrowingArray& operator=(const GrowingArray&) = delete;
    GrowingArray(GrowingArray&& other) noexcept : data_(other.data_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.capacity_ = 0;
    }
    ~GrowingArray() { std::free(data_); }

    // Room for `capacity` values; the values already held stay.
    void Reserve(size_t capacity) {
        if (capacity <= capacity_) return;
        Resize(capacity);
    }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    // The first `size` values in a block of their own size, which the caller
    // now owns and frees with free(); the array is empty afterwards.
    T* Release(size_t size) {
        if (size < capacity_) Resize(size == 0 ? 1 : size);
        T* data = data_;
        data_ = nullptr;
        capacity_ = 0;
        return data;
    }

private:
    void Resize(size_t capacity) {
        void* grown = std::realloc(data_, capacity * sizeof(T));
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    size_t capacity_ = 0;
};

}  // namespace kelvara_python
