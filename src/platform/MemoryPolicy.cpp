// Sets the allocator's threshold for blocks that come straight from the system.
#include "platform/MemoryPolicy.h"

#include <cstdlib> // defines __GLIBC__ on the C library that has mallopt

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace MemoryPolicy {

void returnLargeBlocksAtOnce()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace MemoryPolicy
