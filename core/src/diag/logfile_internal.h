#pragma once
// The log's entry writer, shared by the trace functions.
#include <cstddef>

namespace qfx::diag
{
// Writes one entry under the log's lock: the stamp, then m (n bytes), a lone
// final "\n" written as "\r\n".
void WriteEntry(const char* m, size_t n);
} // namespace qfx::diag
