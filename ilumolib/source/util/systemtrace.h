#pragma once
// The trace file's clock, replaceable so tests can cross a second without
// waiting for one.
#include <cstdint>

#include "lumo2_api.h"

// Seconds of the wall clock that stamps trace lines (time()); null restores
// it. Stamps are made from the local time of these seconds.
LUMO2_API void lumoSetTraceClock(int64_t (*seconds)());
