#pragma once
// The core library's allocators: the block pool CMemManage that serves every
// string buffer, and the exported general allocator.
#include <cstddef>
#include <cstdint>

#include "orvanecore_api.h"

// String buffers come from here. Thread-safe.
ORVANECORE_API void* _qfxStringAlloc(size_t n);
ORVANECORE_API void _qfxStringFree(void* p);

ORVANECORE_API void* _qfxMemoryNew(size_t size, const char* file, int line, const char* func);
ORVANECORE_API void* _qfxMemoryNew_Std(size_t size, const char* file, int line, const char* func);
ORVANECORE_API void _qfxMemoryDelete(void* p, const char* file, int line, const char* func);
