#pragma once
// What a query of RowStore returns: the result rows as row buffers, the
// definition image that lays them out, and a status.
#include <cstdint>

#include "xobject.h"

class DbMemMgr;

class CSQLDBRecordsetInterface : public ixobject
{
public:
    // The buffer holding the definition image; null when the command failed
    // or the table's definition could not be read.
    virtual DbMemMgr* GetDbDefBuf() = 0;
    virtual int GetRowCount() = 0;
    // Row index (below GetRowCount): its buffer, not referenced for the caller.
    virtual DbMemMgr* GetRow(unsigned index) = 0;
    // 0; -1001 the command failed; -1003 no result or its record count
    // failed; -1004 reading a field value failed.
    virtual int16_t GetError() = 0;
};
