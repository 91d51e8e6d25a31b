/*
 * Keeps the platform check for heap trimming in one place, so callers need none.
 */
#include "common/platform/memory.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace OrvikPlatform {

void release_free_heap() noexcept {
#if defined(__GLIBC__)
    static_cast<void>(::malloc_trim(0));
#endif
}

} // namespace OrvikPlatform
