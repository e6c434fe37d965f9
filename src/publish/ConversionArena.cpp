#include "publish/ConversionArena.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Each allocation is preceded by its size, and both are aligned for any type.
constexpr size_t alignment = alignof(std::max_align_t);
constexpr size_t header = alignment;
constexpr size_t firstBlock = 256 * 1024;
// What stays allocated between conversions: enough for a long article.
constexpr size_t keptBytes = 4 * 1024 * 1024;
// Larger allocations (a long document's text, say) come from the system one by one: growing
// one in the arena would leave each of its old copies behind.
constexpr size_t largeSize = 64 * 1024;

thread_local ConversionArena* active = nullptr;

size_t rounded(size_t size)
{
    return (size + alignment - 1) & ~(alignment - 1);
}

size_t& sizeOf(void* pointer)
{
    return *reinterpret_cast<size_t*>(static_cast<unsigned char*>(pointer) - header);
}

void* arenaCalloc(size_t count, size_t size)
{
    if (size != 0 && count > (size_t(-1) / 2) / size) {
        return nullptr;
    }
    void* pointer = active->allocate(count * size);
    std::memset(pointer, 0, count * size);
    return pointer;
}

void* arenaRealloc(void* pointer, size_t size)
{
    return active->reallocate(pointer, size);
}

void arenaFree(void* pointer)
{
    active->release(pointer);
}

cmark_mem arenaMem = {arenaCalloc, arenaRealloc, arenaFree};

} // namespace

ConversionArena::~ConversionArena() = default;

ConversionArena::Scope::Scope(ConversionArena& arena) : m_arena(arena), m_outer(active)
{
    active = &arena;
}

ConversionArena::Scope::~Scope()
{
    active = m_outer;
    m_arena.reset();
}

cmark_mem* ConversionArena::mem()
{
    return &arenaMem;
}

void ConversionArena::addBlock(size_t atLeast)
{
    // Each block larger than the one before, so a long document needs few of them.
    const size_t previous = m_blocks.empty() ? firstBlock / 2 : m_blocks.back().size;
    const size_t size = std::max(previous * 2, rounded(atLeast));
    Block block;
    block.bytes.reset(new unsigned char[size]);
    block.size = size;
    m_blocks.push_back(std::move(block));
}

unsigned char* ConversionArena::carve(size_t size)
{
    const size_t needed = header + rounded(size);
    while (m_current < m_blocks.size() && m_blocks[m_current].size - m_blocks[m_current].used < needed) {
        ++m_current;
    }
    if (m_current == m_blocks.size()) {
        addBlock(needed);
    }
    Block& block = m_blocks[m_current];
    unsigned char* pointer = block.bytes.get() + block.used + header;
    block.used += needed;
    sizeOf(pointer) = size;
    m_last = pointer;
    return pointer;
}

void* ConversionArena::allocate(size_t size)
{
    return size >= largeSize ? allocateLarge(size) : carve(size);
}

void* ConversionArena::allocateLarge(size_t size)
{
    void* base = std::malloc(header + size);
    if (base == nullptr) {
        std::abort(); // as cmark-gfm's own allocator does: its callers cannot fail
    }
    unsigned char* pointer = static_cast<unsigned char*>(base) + header;
    sizeOf(pointer) = size;
    m_large.push_back(pointer);
    return pointer;
}

void* ConversionArena::reallocateLarge(void* old, size_t size)
{
    void* base = std::realloc(static_cast<unsigned char*>(old) - header, header + size);
    if (base == nullptr) {
        std::abort();
    }
    unsigned char* pointer = static_cast<unsigned char*>(base) + header;
    sizeOf(pointer) = size;
    *std::find(m_large.begin(), m_large.end(), old) = pointer;
    return pointer;
}

void ConversionArena::releaseLarge(void* pointer)
{
    m_large.erase(std::find(m_large.begin(), m_large.end(), pointer));
    std::free(static_cast<unsigned char*>(pointer) - header);
}

void* ConversionArena::reallocate(void* old, size_t size)
{
    if (old == nullptr) {
        return allocate(size);
    }
    const size_t oldSize = sizeOf(old);
    if (size >= largeSize && oldSize >= largeSize) {
        return reallocateLarge(old, size);
    }
    if (size >= largeSize || oldSize >= largeSize) {
        void* moved = allocate(size);
        std::memcpy(moved, old, std::min(oldSize, size));
        release(old);
        return moved;
    }
    if (old == m_last) {
        // The latest allocation grows (or shrinks) where it is when its block has the room.
        Block& block = m_blocks[m_current];
        const size_t start = static_cast<size_t>(m_last - block.bytes.get());
        if (start + rounded(size) <= block.size) {
            block.used = start + rounded(size);
            sizeOf(old) = size;
            return old;
        }
    }
    void* moved = carve(size);
    std::memcpy(moved, old, std::min(oldSize, size));
    return moved;
}

void ConversionArena::release(void* pointer)
{
    if (pointer != nullptr && sizeOf(pointer) >= largeSize) {
        releaseLarge(pointer);
    } else if (pointer != nullptr && pointer == m_last) {
        Block& block = m_blocks[m_current];
        block.used = static_cast<size_t>(m_last - block.bytes.get()) - header;
        m_last = nullptr;
    }
}

void ConversionArena::reset()
{
    while (!m_large.empty()) {
        releaseLarge(m_large.back());
    }
    size_t kept = 0;
    size_t count = 0;
    while (count < m_blocks.size() && kept + m_blocks[count].size <= keptBytes) {
        kept += m_blocks[count].size;
        m_blocks[count].used = 0;
        ++count;
    }
    m_blocks.resize(count);
    m_current = 0;
    m_last = nullptr;
}
