// How the process's allocator hands memory back to the system.
#pragma once

namespace MemoryPolicy {

// Large blocks (from 128 KB) come straight from the system and go back to it when freed.
// The allocator's default raises that threshold to the size of each large block freed, up
// to 32 MB: after a long article's copies are freed once, the next ones come from its heap,
// which grows by copying and gives back little, so a long text's peak was twice what it
// needed. Called once at start, before any thread.
void returnLargeBlocksAtOnce();

} // namespace MemoryPolicy
