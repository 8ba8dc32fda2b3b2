#pragma once
// The process-wide service registry: a name-to-value table that every module
// of the process shares. One table lives inside OrvaneCore; every module that
// links OrvaneCore sees it.
#include <cstdint>

#include "orvanecore_api.h"

class ORVANECORE_API xsharedatamap
{
public:
    // Overwrites the value of an existing name (byte-wise, case-sensitive) or
    // appends a new entry.
    virtual void set(const char* name, uint64_t value);
    // The value stored under name, 0 when absent.
    virtual uint64_t get(const char* name);

    // The process's one table, built on first use.
    static xsharedatamap* instance();

protected:
    xsharedatamap();
    virtual ~xsharedatamap();
};
