// The readers of the database network messages on a peer's bytes: the row
// array buffer, the select end reply and the field list. Every record place
// found must lie inside the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbmanage/dbnetmsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    std::vector<dbnet::RecordSpan> records;
    if (dbnet::ParseRowArrayBuf(bytes, size, records))
        for (const dbnet::RecordSpan& r : records)
            if (r.offset > size || r.length > size - r.offset)
                std::abort();

    std::string db, table;
    int32_t code = 0;
    if (dbnet::ParseSelectEndReply(bytes, size, db, table, code) && db.size() + table.size() + 6 > size)
        std::abort();

    const std::string text(bytes, size);
    dbnet::ParseFieldList(text.c_str());
    return 0;
}
