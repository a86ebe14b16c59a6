// The library's own export: giving memory back to the system. The picture
// and font buffers the library frees stay with the allocator otherwise.
#include <malloc.h>

#include "ledlink_api.h"

LEDLINK_API void ClearMemory() { malloc_trim(0); }
