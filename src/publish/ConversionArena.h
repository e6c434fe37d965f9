#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct cmark_mem;

// Memory for one Markdown conversion at a time: cmark-gfm allocates and frees every node,
// text run and buffer of a document one by one, which costs as much as the parsing itself.
// Here they are carved from blocks kept between conversions, and all given back at once
// when the conversion is done. Only the thread inside a Scope allocates from it.
class ConversionArena final
{
public:
    ConversionArena() = default;
    ~ConversionArena();
    ConversionArena(const ConversionArena&) = delete;
    ConversionArena& operator=(const ConversionArena&) = delete;

    // While a Scope lives, mem() allocates from the arena on this thread; when it ends,
    // everything allocated is released at once.
    class Scope final
    {
    public:
        explicit Scope(ConversionArena& arena);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ConversionArena& m_arena;
        ConversionArena* m_outer;
    };

    // cmark-gfm's allocator for the arena of this thread's Scope.
    static cmark_mem* mem();

    // Inline: a document makes hundreds of allocations, most of them a few dozen bytes.
    void* allocate(size_t size)
    {
        const size_t needed = header + rounded(size);
        if (size < largeSize && static_cast<size_t>(m_end - m_next) >= needed) {
            return carveHere(size, needed);
        }
        return allocateElsewhere(size);
    }
    void* reallocate(void* old, size_t size);
    void release(void* pointer);
    // Gives everything back; keeps a few blocks for the next conversion.
    void reset();

private:
    // Each allocation is preceded by its size, and both are aligned for any type.
    static constexpr size_t alignment = alignof(std::max_align_t);
    static constexpr size_t header = alignment;
    // Larger allocations (a long document's text, say) come from the system one by one:
    // growing one in the arena would leave each of its old copies behind.
    static constexpr size_t largeSize = 64 * 1024;

    struct Block
    {
        std::unique_ptr<unsigned char[]> bytes;
        size_t size = 0;
    };

    static size_t rounded(size_t size) { return (size + alignment - 1) & ~(alignment - 1); }
    static size_t& sizeOf(void* pointer)
    {
        return *reinterpret_cast<size_t*>(static_cast<unsigned char*>(pointer) - header);
    }

    void* carveHere(size_t size, size_t needed)
    {
        unsigned char* pointer = m_next + header;
        m_next += needed;
        sizeOf(pointer) = size;
        m_last = pointer;
        return pointer;
    }
    void* allocateElsewhere(size_t size);
    void enterBlockFor(size_t needed);
    void enter(size_t block);
    void* allocateLarge(size_t size);
    void* reallocateLarge(void* old, size_t size);
    void releaseLarge(void* pointer);

    std::vector<Block> m_blocks;
    size_t m_current = 0;
    unsigned char* m_next = nullptr; // the free part of the current block
    unsigned char* m_end = nullptr;
    unsigned char* m_last = nullptr; // the latest allocation, which can grow or shrink in place
    std::vector<unsigned char*> m_large; // allocated from the system
};
