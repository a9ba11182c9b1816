/*
 * Gives MappedBytes its memory straight from anonymous mmap rather than the heap: below 2 MiB in
 * mappings rounded to 4 KiB, and from 2 MiB on through MapHugePages. reserve maps a new region,
 * copies the used bytes over and unmaps the old one, so every growth moves the data. extend grows
 * the buffer to half again its capacity, or to what is needed if that is more. take copies another
 * buffer in 2 MiB pieces and releases each full piece from the source as it goes.
 */
#include "common/mapped_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace scaffaro {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// Below this a buffer takes ordinary pages: a huge page would hold more
// memory than it saves faults.
constexpr size_t kHugeFrom = kHugePage;

size_t roundUp(size_t bytes, size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

size_t pageRounded(size_t bytes)
{
    // For example, 5,000 bytes round to 8,192, and 3 MiB rounds to 4 MiB.
    return bytes < kHugeFrom ? roundUp(bytes, 4096) : roundUp(bytes, kHugePage);
}

// `bytes` mapped: from kHugeFrom on as MapHugePages maps them.
char* mapAligned(size_t bytes)
{
    if (bytes >= kHugeFrom)
        return MapHugePages(bytes);
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<char*>(mapped);
}

} // namespace

char* MapHugePages(size_t bytes)
{
    // One extra huge page is mapped, so that a 2 MiB boundary followed by `bytes` of room surely
    // lies inside the span.
    const size_t span = bytes + kHugePage;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto* base = static_cast<char*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    // The distance to the next 2 MiB boundary, where the outer modulo makes it 0 when base already
    // sits on one; a base at 3 MiB gives 1 MiB.
    char* aligned = base + (kHugePage - address % kHugePage) % kHugePage;
    // The slack before and after the aligned range is unmapped, leaving exactly `bytes` mapped, so
    // a later munmap(aligned, bytes) releases it all.
    if (aligned > base)
        ::munmap(base, size_t(aligned - base));
    if (aligned + bytes < base + span)
        ::munmap(aligned + bytes, size_t(base + span - aligned - bytes));
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, bytes, MADV_HUGEPAGE);
#endif
    return aligned;
}

MappedBytes::~MappedBytes()
{
    // m_capacity is the mapped length, which munmap needs.
    if (m_data)
        ::munmap(m_data, m_capacity);
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

MappedBytes::MappedBytes(const MappedBytes& other)
{
    // Copies only the used bytes, so the copy's capacity is rounded from the size, not from the
    // source's capacity.
    append({other.m_data, other.m_size});
}

MappedBytes& MappedBytes::operator=(const MappedBytes& other)
{
    if (this != &other) {
        // Setting the size to zero first lets append reuse the existing mapping when it is large
        // enough, and copy no old bytes when it must grow.
        m_size = 0;
        append({other.m_data, other.m_size});
    }
    return *this;
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept
{
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, m_capacity);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void MappedBytes::reserve(size_t bytes)
{
    if (bytes <= m_capacity)
        return;
    // The rounded mapping length becomes the capacity in full.
    const size_t capacity = pageRounded(bytes);
    char* data = mapAligned(capacity);
    if (m_data) {
        // Only the used bytes are copied, since reserved room beyond them holds nothing to keep.
        std::memcpy(data, m_data, m_size);
        ::munmap(m_data, m_capacity);
    }
    m_data = data;
    m_capacity = capacity;
}

size_t MappedBytes::grownCapacity(size_t needed) const
{
    // When a 4 MiB buffer is full, one more byte asks for 6 MiB.
    return std::max(needed, m_capacity + m_capacity / 2);
}

void MappedBytes::append(std::string_view bytes)
{
    if (!bytes.empty())
        std::memcpy(extend(bytes.size()), bytes.data(), bytes.size());
}

void MappedBytes::take(MappedBytes&& other)
{
    // All the room is reserved first, so this buffer never moves during the copy loop.
    reserve(m_size + other.m_size);
    constexpr size_t kPiece = kHugePage;
    for (size_t done = 0; done < other.m_size; done += kPiece) {
        const size_t n = std::min(kPiece, other.m_size - done);
        std::memcpy(m_data + m_size + done, other.m_data + done, n);
        // Whole pages copied are given back at once (the mapping's start is
        // page-aligned, and kPiece a whole number of pages).
        if (n == kPiece)
            ::madvise(other.m_data + done, n, MADV_DONTNEED);
    }
    m_size += other.m_size;
    // Assigning an empty buffer unmaps whatever remains of `other`'s mapping.
    other = MappedBytes();
}

void MappedBytes::replace(size_t at, size_t count, std::string_view with)
{
    // The bytes after the replaced span; at + count must not pass m_size.
    const size_t tail = m_size - at - count;
    // Growing first may move the data, so the tail is moved afterwards, from the new base.
    if (with.size() > count)
        extend(with.size() - count);
    else
        m_size -= count - with.size();
    // memmove because the tail's old and new places can overlap.
    std::memmove(m_data + at + with.size(), m_data + at + count, tail);
    if (!with.empty())
        std::memcpy(m_data + at, with.data(), with.size());
}

void MappedBytes::truncate(size_t size)
{
    // A size larger than the current one is ignored, so truncate never grows the buffer.
    m_size = std::min(m_size, size);
}

} // namespace scaffaro
