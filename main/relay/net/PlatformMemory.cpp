/*
 * With glibc, malloc_trim releases free heap pages, with no extra padding kept.
 */
#include "PlatformMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quellmark {

void returnFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace quellmark
