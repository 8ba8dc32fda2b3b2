#pragma once
// The log's entry writer, shared by the trace functions.
#include <cstddef>

namespace qfx::diag
{
// Writes one entry under the log's lock: the stamp, then m (n bytes), a lone
// final "\n" written as "\r\n". Held while entries are buffered, else
// written at once.
void WriteEntry(const char* m, size_t n);
// Entries held until the buffer fills or a flush, or written one by one.
void SetEntriesBuffered(bool on);
// Writes out the entries held, under the log's lock.
void FlushEntries();
// Writes out the entries held with write(2) alone, to the built-in file when
// it is the current one; async-signal-safe.
void FlushEntriesForCrash();
} // namespace qfx::diag
