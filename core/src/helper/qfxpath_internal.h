#pragma once
// Path scanning shared by the path, file and log modules.
#include <cstddef>
#include <string>

#include "string/xstring_chars.h"

namespace qfx::path
{
// Bytes of the character at p in zero-terminated GBK text (1 or 2).
size_t Step(const char* p);
bool IsSep(char c);
// 2 when path starts with a pair of separators (a network path), else 0.
size_t NetworkPrefix(const char* path);
// Index of the last separator at or after from that is followed by more
// text, -1 when there is none.
long LastSep(const char* path, size_t from);
// True when the last character of path is a separator.
bool EndsWithSep(const char* path);
// The separator path uses last ('\\' when it has none).
char SepStyle(const char* path);
// One character of each (na, nb bytes) equal ignoring ASCII case; any
// separator equals any separator.
bool SameChars(const char* a, size_t na, const char* b, size_t nb);
// The file of a module handle; the program for null.
std::string ModuleFile(void* module);
} // namespace qfx::path
