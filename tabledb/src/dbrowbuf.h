#pragma once
// Row buffers: the compact byte form in which a row travels between
// processes and into files.
//
//   table identity  0x01 + u32 name code (dbname.dic), or database NUL table NUL
//   key field       u32
//   key length K    u32, below 65536
//   key value       K bytes
//   entry count N   u16
//   N entries       field index u8, length code, that many value bytes
//
// Length codes: 0-253 one byte; 254-509 0xFE + (L - 254) (the writer uses
// it up to 500); above that 0xFF + u16 L. Integers are little-endian.
//
// Row buffers arrive from the network: the reader checks every count, length
// code and text against the length it is given before it reads, and drops a
// buffer that runs past it whole, with one trace.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class iMeterHub;

// Writes the code of length into out; answers the bytes written (1 to 3).
size_t DbRowBufPutLength(uint8_t out[3], uint16_t length);
// Reads the code at p, of which avail bytes may be read; answers the bytes
// taken, 0 when the code runs past avail.
size_t DbRowBufGetLength(const uint8_t* p, size_t avail, uint16_t& length);

// One entry as it stands in a buffer; bytes points into the buffer.
struct DbRowBufEntry
{
    uint8_t field;
    uint16_t length;
    const char* bytes;
};

// Reads count entries from the length bytes at p. False, with out cleared,
// when any of them runs past length.
bool DbRowBufParseEntries(const char* p, size_t length, uint16_t count, std::vector<DbRowBufEntry>& out);

// The names of a name code from the process's dictionary. A database or
// table number past the dictionary's highest number shows the "system
// message" box (unless quiet) and leaves both names empty (false).
bool DbRowBufNames(uint32_t code, std::string& dbName, std::string& tableName, bool quiet = false);

// The writer's statistics: the counter opened with "db_GetDataBuf.cvs" on
// first use, null when counting is off.
iMeterHub* DbRowBufMeter();
// Replaces the counter (tests; null turns counting off).
void DbSetRowBufMeter(iMeterHub* meter);

// What the readers and the writer refuse, on the trace service.
void DbRowBufTrace(const char* format, ...);

// Formats into 2000 bytes and shows a modal box titled "system message"
// with OK.
void SystemMessageBox(const char* format, ...);
