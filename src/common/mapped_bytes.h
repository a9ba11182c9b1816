#pragma once

#include <cstddef>
#include <string_view>

namespace scaffaro {

// `bytes` (a whole number of 2 MiB) mapped on a 2 MiB boundary and marked
// for huge pages where the system gives them: filling them takes a page
// fault every 2 MiB instead of every 4 KiB. Given back with munmap. Throws
// std::bad_alloc.
char* MapHugePages(size_t bytes);

// Bytes one after another in a mapping of their own; from 2 MiB on, on 2 MiB
// boundaries and marked for huge pages where the system gives them: filling
// tens of megabytes then takes a page fault every 2 MiB instead of every
// 4 KiB. Room reserved but never written costs no memory. Grows by a new mapping
// when it must (its bytes then move: pointers into it do not last).
class MappedBytes {
public:
    MappedBytes() = default;
    ~MappedBytes();
    MappedBytes(MappedBytes&& other) noexcept;
    MappedBytes& operator=(MappedBytes&& other) noexcept;
    MappedBytes(const MappedBytes& other);
    MappedBytes& operator=(const MappedBytes& other);

    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    char operator[](size_t i) const { return m_data[i]; }

    // Room for `bytes` in all without moving. Throws std::bad_alloc.
    void reserve(size_t bytes);
    // `count` more bytes at the end, to be written by the caller.
    char* extend(size_t count)
    {
        if (m_capacity - m_size < count)
            reserve(grownCapacity(m_size + count));
        char* at = m_data + m_size;
        m_size += count;
        return at;
    }
    void append(std::string_view bytes);
    // Appends the bytes of `other`, which is left empty; its memory is given
    // back as they are copied, so the two never hold it all twice.
    void take(MappedBytes&& other);
    void push_back(char c) { *extend(1) = c; }
    // Puts `with` in place of the `count` bytes at `at`.
    void replace(size_t at, size_t count, std::string_view with);
    // Cuts back to `size` bytes (no larger than now).
    void truncate(size_t size);

private:
    size_t grownCapacity(size_t needed) const;

    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

} // namespace scaffaro
