#pragma once
// The connection class's process-wide byte counters: the running totals the
// connections add to, and the rates the screen works out from them once a
// second.
#include <cstdint>

#include "lumo2_api.h"

class LUMO2_API XIo
{
public:
    // Bytes received and sent by every connection so far (wrapping).
    static uint32_t READLENGTH;
    static uint32_t SENDLENGTH;
    // Bytes per second over about the last second.
    static uint32_t average_READLENGTH;
    static uint32_t average_SENDLENGTH;

    static uint32_t getNetSpeed_rd() { return average_READLENGTH; }
    static uint32_t getNetSpeed_wt() { return average_SENDLENGTH; }
};
