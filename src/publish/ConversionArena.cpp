/*
 * Bump-allocates cmark-gfm's memory from a chain of growing blocks, handing out small requests
 * inline and sending those of largeSize or more to malloc. The file-scope cmark_mem routes
 * cmark-gfm's calloc, realloc and free to the arena that the innermost Scope on this thread made
 * active. When the Scope ends, it restores the outer arena and resets this one, which frees the
 * large allocations and keeps the first few blocks.
 */
#include "publish/ConversionArena.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t firstBlock = 256 * 1024;
// What stays allocated between conversions: enough for a long article.
constexpr size_t keptBytes = 4 * 1024 * 1024;

thread_local ConversionArena* active = nullptr;

void* arenaCalloc(size_t count, size_t size)
{
    // Refuses a product above half the size_t range, so count * size cannot wrap and the header
    // still fits on top.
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

ConversionArena::~ConversionArena()
{
    reset();
}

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

void ConversionArena::enter(size_t block)
{
    m_current = block;
    m_next = m_blocks[block].bytes.get();
    m_end = m_next + m_blocks[block].size;
}

// The rest of the current block is left unused: the next block with room, or a new one, each
// larger than the one before so that a long document needs few of them.
void ConversionArena::enterBlockFor(size_t needed)
{
    // Blocks before the current one are already used up since the last reset; a fresh arena starts
    // at the first.
    size_t block = m_next == nullptr ? 0 : m_current + 1;
    while (block < m_blocks.size() && m_blocks[block].size < needed) {
        ++block;
    }
    if (block == m_blocks.size()) {
        // The first block is twice 128 KB, that is 256 KB; then come 512 KB, 1 MB and 2 MB, each
        // double the last unless the request is larger.
        const size_t previous = m_blocks.empty() ? firstBlock / 2 : m_blocks.back().size;
        Block added;
        added.size = std::max(previous * 2, needed);
        added.bytes.reset(new unsigned char[added.size]);
        m_blocks.push_back(std::move(added));
    }
    enter(block);
}

void* ConversionArena::allocateElsewhere(size_t size)
{
    if (size >= largeSize) {
        return allocateLarge(size);
    }
    const size_t needed = header + rounded(size);
    enterBlockFor(needed);
    return carveHere(size, needed);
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
    // The latest allocation grows (or shrinks) where it is when its block has the room.
    if (old == m_last && size < largeSize && m_last + rounded(size) <= m_end) {
        // Moving the free pointer is all it takes: nothing was carved after the latest allocation.
        m_next = m_last + rounded(size);
        sizeOf(old) = size;
        return old;
    }
    void* moved = allocate(size);
    std::memcpy(moved, old, std::min(oldSize, size));
    release(old);
    return moved;
}

void ConversionArena::release(void* pointer)
{
    if (pointer == nullptr) {
        return;
    }
    // Small allocations other than the latest stay where they are until reset; the latest gives
    // its bytes back, header included.
    if (sizeOf(pointer) >= largeSize) {
        releaseLarge(pointer);
    } else if (pointer == m_last) {
        m_next = m_last - header;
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
    // Keeps whole blocks from the first while their sum stays within 4 MB: 256 KB + 512 KB + 1 MB
    // + 2 MB = 3.75 MB stay, while a fifth block of 4 MB would reach 7.75 MB and is freed.
    while (count < m_blocks.size() && kept + m_blocks[count].size <= keptBytes) {
        kept += m_blocks[count].size;
        ++count;
    }
    m_blocks.resize(count);
    m_last = nullptr;
    if (m_blocks.empty()) {
        m_next = m_end = nullptr;
        m_current = 0;
    } else {
        enter(0);
    }
}
