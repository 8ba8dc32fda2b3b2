#pragma once
// The process-wide service registry: a name-to-value table that every module
// of the process shares. One table lives inside OrvaneCore; every module that
// links OrvaneCore sees it. Names compare byte by byte (case-sensitive);
// lookups scan the entries in insertion order, as the table stays small.
#include <cstdint>

#include "orvanecore_api.h"

class ORVANECORE_API xsharedatamap
{
public:
    static constexpr uint32_t kCapacity = 640;

    // A table of its own; the process's table is instance().
    explicit xsharedatamap(uint32_t capacity = kCapacity);
    virtual ~xsharedatamap();
    xsharedatamap(const xsharedatamap&) = delete;
    xsharedatamap& operator=(const xsharedatamap&) = delete;

    // Overwrites the value of an existing name or appends a new entry. A full
    // table refuses a new name (false, with an assertion trace) and keeps
    // every entry it has; a null name is refused too.
    virtual bool set(const char* name, uint64_t value);
    // The value stored under name, 0 when absent.
    virtual uint64_t get(const char* name);
    // Entries held.
    uint32_t count();

    // The process's one table, built on first use and never destroyed.
    static xsharedatamap* instance();

private:
    struct Table;
    Table* m_table;
};
