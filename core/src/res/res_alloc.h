#pragma once
// Blocks of the memory resources and XBC values, taken from and returned to
// the process's base allocator.
#include <cstddef>

namespace res
{
void* AllocBlock(size_t size, const char* func);
void FreeBlock(void* block);
} // namespace res
