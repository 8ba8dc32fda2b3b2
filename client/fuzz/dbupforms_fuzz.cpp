// The readers of update records on arbitrary bytes, one target per form
// (DBUP_FORM: 1 the text form of "UpdateData", 2 the memory form of
// "CompareDb", 3 the record file). Each reads a copy of exactly the input's
// size, so a read past the data is caught; what it read, written again and
// read back, gives the same records (the record file leaves out heads
// without keys, and writes nothing whose lines grew past the limit).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gamelib/expdbupinfo/dbupdata.h"
#include "xprobenull.h"

// The do-nothing trace service: the readers' traces are not what is tested.
XPROBE_DEFINE_GETTER_FROM("no-trace-service.dll")

namespace
{
using namespace ksc::dbup;

void check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<char> copy(data, data + size);
    const std::string_view bytes(copy.data(), copy.size());
#if DBUP_FORM == 1
    std::vector<DbUpData> records;
    const int taken = unpackdata(bytes, records);
    check(taken == static_cast<int>(records.size()));
    for (const DbUpData& d : records)
        check(!d.values.empty() && !d.dbName.empty() && !d.tbName.empty());
    std::string text;
    packdata(records, text);
    std::vector<DbUpData> again;
    check(unpackdata(text, again) == taken);
    check(again == records);
#elif DBUP_FORM == 2
    Records records;
    ReadMemoryForm(bytes, records);
    Records again;
    ReadMemoryForm(MemoryForm(records), again);
    check(again == records);
#else
    Records records;
    size_t strays = 0;
    ReadRecordLines(FoldLineEnds(bytes), records, [&](std::string_view line) { check(!line.empty()), ++strays; });
    for (const auto& [head, keys] : records)
        check(head.find(".mdb") != std::string::npos && head.size() <= kMaxLineLength);
    // Heads without keys are not written.
    Records kept;
    for (const auto& [head, keys] : records)
        if (!keys.empty())
            kept[head] = keys;
    // A list whose lines grew past the limit is not written.
    std::string text;
    if (RecordFileText(records, text))
    {
        Records again;
        check(ReadRecordLines(text, again, [](std::string_view) { std::abort(); }));
        check(again == kept);
    }
#endif
    return 0;
}
