#pragma once
// One statistics table of the MeterHub service: per key, how many records
// and how many units (bytes) they added. The table is written as CSV
// ("id,count,bytes", one row per key in key order) every `every` records
// and again when it is closed, released or the library unloads.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "imeterhub.h"

namespace meterhub
{
class Table : public xobjectT<iMeterHub>
{
public:
    Table();
    ~Table() override;

    bool open(const char* file, int every) override;
    void record(uint32_t key, uint32_t amount) override;
    // Writes the table now.
    void reserved() override { flush(); }

    // Rewrites the file with the current counts; false when it cannot.
    bool flush();

    struct Row
    {
        uint64_t count = 0;
        uint64_t amount = 0;
    };
    std::map<uint32_t, Row> rows() const;

private:
    bool writeLocked();

    mutable std::mutex m_lock;
    std::string m_file;
    int m_every = 4000;
    int m_sinceWrite = 0;
    bool m_open = false;
    std::map<uint32_t, Row> m_rows;
};

// Writes every open table (the library calls it as it unloads).
void flushAll();

class Factory final : public iMeterHubFactory
{
public:
    iMeterHub* createMeterHub() override { return new Table(); }
};
} // namespace meterhub
