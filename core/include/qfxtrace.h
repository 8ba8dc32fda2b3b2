#pragma once
// Trace output and the log file.
//
// A message passes when its level is at least the process-wide threshold
// (0 at load: everything passes). A message that passes goes to standard
// output and to the log file as one entry: "[YYYY-MM-DD hh:mm:ss]" and the
// text, a lone final "\n" written as "\r\n". Entries of different threads
// never interleave in the log.
//
// The log file is the program's path with ".log" appended, created afresh
// by the first entry of each run.
#include <cstdarg>

#include "orvanecore_api.h"

class VFile_Base;

ORVANECORE_API void _qfxLevelTraceA(unsigned level, const char* format, ...);
ORVANECORE_API void _qfxLevelTraceW(unsigned level, const char16_t* format, ...);
ORVANECORE_API void _qfxLevelTraceVA(unsigned level, const char* format, va_list args);
ORVANECORE_API void _qfxLevelTraceVW(unsigned level, const char16_t* format, va_list args);
// Accept their arguments and do nothing (defined with the allocator's
// other do-nothing entry points).
ORVANECORE_API void _qfxTraceA(const char* format, ...);
ORVANECORE_API void _qfxTraceW(const char16_t* format, ...);

ORVANECORE_API unsigned _qfxGetTraceLevel();
ORVANECORE_API void _qfxSetTraceLevel(unsigned level);

// Non-null: later entries go to that file object (it stays the caller's; the
// log flushes and closes it when the process ends, so it must live that
// long or be replaced first). Null: back to the built-in file, opened at
// once and emptied. The file current before is neither flushed nor closed.
ORVANECORE_API void _qfxSetTraceIO(VFile_Base* file);
// Where the built-in file opens from now on; null restores the program's
// path with ".log". Lets tests keep their logs out of the program's folder.
ORVANECORE_API void _qfxSetLogFilePath(const char* path);

// The log object: writes and flushes under the log's lock (re-entrant, held
// for one whole entry).
class ORVANECORE_API __qfxLogoFile
{
public:
    virtual unsigned Write(const void* data, unsigned length);
    virtual int Flush();

    // The process's one log object, created on first use.
    static __qfxLogoFile& Instance();

protected:
    __qfxLogoFile();
    virtual ~__qfxLogoFile();
};
