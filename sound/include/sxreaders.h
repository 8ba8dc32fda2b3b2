#pragma once
// Choosing the reader for sound data by its first bytes.
#include <cstdint>

#include "sxiodef.h"

// A new, unopened reader for data beginning "OggS" (Ogg Vorbis) or "RIFF"
// (wave), compared case-sensitively; null for anything else or fewer than
// four bytes. The returned REF holds the reader's one reference.
ORVANESOUND_API REF<SX_BufferReader> SX_HlpCreateBufferReader(const void* data, uint32_t size);
