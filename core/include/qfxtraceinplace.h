#pragma once
// A trace writer that holds standard output's lock (flockfile) may put a
// line straight into the stream's buffer: it asks for the room, writes the
// line there, and commits it. Nothing written there counts until committed,
// so a line found unfit is simply not committed.
//
// _qfxTraceStdoutHold takes the stream for a trace writer: its lock, or,
// while the buffered trace's writer thread holds that lock to write the
// stream out, the side buffer whose lines follow that write. Either way the
// calls below, and _qfxTraceStdoutLocked, then put lines in their place.
// While held, the holder writes standard output only through these: a
// printf would wait on the writer, which waits on the side buffer.
#include <cstddef>

#include "orvanecore_api.h"

// Held until the matching release (re-entrant); answers what to hand it.
ORVANECORE_API int _qfxTraceStdoutHold();
ORVANECORE_API void _qfxTraceStdoutRelease(int held);
// Where a line may be written in place and how many bytes may be written
// there; null when the stream does not take lines in place (not fully
// buffered, not a byte stream, no buffer yet or not the C library the core
// knows the stream of).
ORVANECORE_API char* _qfxTraceStdoutRoomLocked(size_t* room);
// Makes the first n bytes written at the place last answered part of the
// stream (n at most the room answered), flushed at once unless the trace is
// buffered, as _qfxTraceStdoutLocked does.
ORVANECORE_API void _qfxTraceStdoutCommitLocked(size_t n);
