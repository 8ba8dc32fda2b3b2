// ItemBase: items made by class name. ItemSaveRecord: the reports to the
// replay saver.
#include "itembase.h"

#include <cstddef>
#include <vector>

#include "item.h"
#include "scriptvalue.h"

Item* ItemBase::__NEW(const char* file, unsigned line, const char* className, LmlScript* owner, bool)
{
    script::ScrivoObject* made =
        script::ScrivoObject::newScrivoObject(file, static_cast<int>(line), className, owner);
    if (!made)
        return nullptr;
    Item* item = dynamic_cast<Item*>(made);
    if (!item && !made->node_getParent() && made->GetRef() == 0)
    {
        // Not an item and held by nobody: it goes at once.
        made->AddRef();
        made->Release();
    }
    return item;
}

Item* ItemBase::GETITEM() { return dynamic_cast<Item*>(this); }

namespace
{
// The replay saver of the process.
script::VREFT<Item>& saver()
{
    static script::VREFT<Item> item;
    return item;
}

// The call records of save_Fun calls still running (nested calls stack up),
// each under the handle the saver was given.
struct LiveRecord
{
    long handle;
    const SaveFunRecord* record;
};
std::vector<LiveRecord>& liveRecords()
{
    static std::vector<LiveRecord> records;
    return records;
}
long g_nextRecordHandle = 0;

void report(ItemSaveRecord& item, int id, script::ScriptObject* extra)
{
    if (!item.save_isSaveRcord())
        return;
    script::VREFT<Item> to(ItemSaveRecord::getRecordMange());
    if (!to)
        return;
    script::ARGS args(static_cast<script::ScriptObject*>(item.GETITEM()));
    if (extra)
        args.add(extra);
    to->script_callfunc(id, args, nullptr);
}
} // namespace

Item* ItemSaveRecord::getRecordMange()
{
    script::VREFT<Item>& item = saver();
    if (item && item->isDestroyed())
        item = nullptr;
    return item.get();
}

void ItemSaveRecord::setRecordMange(Item* item) { saver() = item && item->isActive() ? item : nullptr; }

void ItemSaveRecord::save_Record(unsigned char flag)
{
    m_saveRecord = flag;
    if (flag)
        save_Object();
}

void ItemSaveRecord::save_Object()
{
    static const int id = script::ScrivoObject::hascord("save_Object", -1);
    report(*this, id, nullptr);
}

void ItemSaveRecord::save_Del()
{
    static const int id = script::ScrivoObject::hascord("save_Del", -1);
    report(*this, id, nullptr);
}

void ItemSaveRecord::save_Fun(long id, const char* data, unsigned long length, int kind)
{
    static const int funId = script::ScrivoObject::hascord("save_Fun", -1);
    if (!save_isSaveRcord() || !getRecordMange())
        return;
    const SaveFunRecord record{static_cast<int32_t>(id), data, static_cast<uint32_t>(length),
                               static_cast<int32_t>(kind)};
    // Scripts see a number, never an address: the handle resolves through
    // getFunRecord while the saver's call runs.
    long handle = ++g_nextRecordHandle;
    if (handle <= 0)
        handle = g_nextRecordHandle = 1;
    liveRecords().push_back(LiveRecord{handle, &record});
    script::VREF number(new script::LongObject(handle));
    report(*this, funId, number.get());
    std::vector<LiveRecord>& live = liveRecords();
    for (size_t i = live.size(); i-- > 0;)
        if (live[i].handle == handle)
        {
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
}

const SaveFunRecord* ItemSaveRecord::getFunRecord(long handle)
{
    for (const LiveRecord& r : liveRecords())
        if (r.handle == handle)
            return r.record;
    return nullptr;
}
