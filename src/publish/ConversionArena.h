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

    void* allocate(size_t size);
    void* reallocate(void* old, size_t size);
    void release(void* pointer);
    // Gives everything back; keeps a few blocks for the next conversion.
    void reset();
    size_t blocksHeld() const { return m_blocks.size(); }

private:
    struct Block
    {
        std::unique_ptr<unsigned char[]> bytes;
        size_t size = 0;
        size_t used = 0;
    };

    unsigned char* carve(size_t size);
    void* allocateLarge(size_t size);
    void* reallocateLarge(void* old, size_t size);
    void releaseLarge(void* pointer);
    void addBlock(size_t atLeast);

    std::vector<Block> m_blocks;
    size_t m_current = 0;
    unsigned char* m_last = nullptr; // the latest allocation, which can grow or shrink in place
    std::vector<unsigned char*> m_large; // allocated from the system
};
