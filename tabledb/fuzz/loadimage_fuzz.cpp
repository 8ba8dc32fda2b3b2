// Definition images from anywhere (cache files): an image either loads into
// a definition that keeps the layout rule, or is refused and leaves it
// empty. A loaded image is written back byte for byte, and a row laid out by
// it is read and written through the accessor of every use type.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ixmalloc.h"
#include "tablefuzz.h"

using tablefuzz::check;

namespace
{

// Reads every field, then writes each variable field and reads it back.
void exerciseRow(DatasetDataDef& def, const uint8_t* data, size_t size, int useType, DbMemMgr* second)
{
    xref<DbMemMgr> row(new DbMemMgr);
    if (!row->CreateBuf(def.rowSize) || def.rowSize == 0)
        return;
    // Slots of use types 1 and 4 are offsets and handles, checked before
    // use; those of 0 and 5 are addresses that only the accessor writes.
    if (useType == DBUSETYPE_BUF || useType == DBUSETYPE_SHAREMEM)
        for (uint32_t i = 0; i < def.rowSize; ++i)
            row->buf[i] = char(data[i % size]);
    DatasetDataOper oper;
    oper.Init(&def, row, second, useType);
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < def.fields.size(); ++i)
    {
        uint16_t length = 0;
        const char* value = oper.GetData(int(i), length);
        if (value && length)
            sink = sink + uint8_t(value[0]) + uint8_t(value[length - 1]);
    }
    if (useType != DBUSETYPE_BUF)
    {
        // Handles read above may name live blocks of this process: the
        // writes start from empty slots.
        std::memset(row->buf, 0, def.rowSize);
        for (size_t i = 0; i < def.fields.size(); ++i)
        {
            const FieldDef* field = def.fields[i];
            uint16_t length = uint16_t(size < field->width ? size : field->width);
            if (oper.SetData(int(i), data, length) && !field->isInline && length)
            {
                uint16_t back = 0;
                const char* value = oper.GetData(int(i), back);
                check(back == length && std::memcmp(value, data, length) == 0);
            }
        }
        DatasetDataOper::FreeRowValues(def, row->GetBuf(), useType);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (tablefuzz::quietBoxes(), true);
    (void)quiet;
    // Shared values live in a space of this run's own, removed at the end.
    static const bool shared = []
    {
        std::string name = "tabledb_loadimage_fuzz_" + std::to_string(getpid());
        ixmalloc::getInstance()->shareUseName(name.c_str());
        std::atexit([] { ixmalloc::getInstance()->shareRemoveAll(); });
        return true;
    }();
    (void)shared;
    xref<DbMemMgr> image(new DbMemMgr);
    if (!image->CreateBuf(uint32_t(size)))
        return 0;
    if (size)
        std::memcpy(image->buf, data, size);

    DatasetDataDef def;
    if (!DatasetDataDefOper::LoadImage(def, image))
    {
        check(def.fields.empty() && def.rowSize == 0 && !def.image);
        return 0;
    }
    xmem out(__FILE__, __LINE__, "LLVMFuzzerTestOneInput", 64, 64);
    check(DatasetDataDefOper::WriteImage(out, def));
    check(out.size() <= size && std::memcmp(out.getBuf(), data, out.size()) == 0);

    for (int useType : {DBUSETYPE_NORMAL, DBUSETYPE_BUF, DBUSETYPE_SHAREMEM, DBUSETYPE_SPECIAL})
        exerciseRow(def, data, size, useType, image);
    return 0;
}
