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
//
// Buffered output (off at load): a program whose standard output is a file
// turns it on, so a busy trace costs no write per line. Lines then collect
// in standard output's buffer and the log's and reach their files when a
// buffer fills, at _qfxFlushTrace (the runtime's main loop calls it after
// every frame), when the process ends normally (exit, return from main,
// quick_exit, ExitProcess), before it aborts and in the crash handler. Off,
// every line is written (and standard output flushed) as it is traced.
#include <cstdarg>
#include <cstddef>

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

// Turns buffered output on (non-zero) or off; turning it off writes out what
// is held. On, standard output gets a buffer of the core's own, and an abort
// writes out the buffers before the process ends.
ORVANECORE_API void _qfxSetTraceBuffered(int on);
ORVANECORE_API int _qfxIsTraceBuffered();
// Writes out what the buffers hold: standard output and the log's entries.
// For readers that need the trace now (a test reading the log or the
// captured output, a viewer of the log).
ORVANECORE_API void _qfxFlushTrace();
// The same from a signal handler: only write(2) of what is already in the
// buffers, no lock waited for (a thread caught writing them out is given a
// moment, then left to it). For the crash reporter.
ORVANECORE_API void _qfxFlushTraceForCrash();
// Trace text of other writers to standard output (n bytes, GBK as traced):
// in order with the trace lines, flushed at once unless output is buffered.
ORVANECORE_API void _qfxTraceStdout(const char* text, size_t n);
// The same for a writer that holds standard output's lock (flockfile) for
// its whole line, so that the line costs that one lock.
ORVANECORE_API void _qfxTraceStdoutLocked(const char* text, size_t n);

// Non-null: later entries go to that file object (it stays the caller's; the
// log flushes and closes it when the process ends, so it must live that
// long or be replaced first). Null: back to the built-in file, opened at
// once and emptied. The file current before is neither flushed nor closed.
ORVANECORE_API void _qfxSetTraceIO(VFile_Base* file);
// Where the built-in file opens from now on; null restores the program's
// path with ".log". Lets tests keep their logs out of the program's folder.
ORVANECORE_API void _qfxSetLogFilePath(const char* path);

// The log object: writes and flushes under the log's lock (re-entrant, held
// for one whole entry). A write or flush first writes out the entries held.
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
