#pragma once
// ItemBase and ItemSaveRecord: the levels between the script binding and the
// tree. ItemBase creates items by class name; ItemSaveRecord carries the
// replay record flag.
#include <cstdint>

#include "lmlscript.h"

class Item;

class LUMO2_API ItemBase : public LmlScript
{
public:
    ItemBase() = default;
    ~ItemBase() override = default;

    // A new item of the registered class className under owner (the
    // engine's newScrivoObject, called on this item); null when no such
    // class is registered or it does not make an item. The flag is not
    // passed on.
    Item* __NEW(const char* file, unsigned line, const char* className, LmlScript* owner, bool flag);
    // The object itself as an item.
    Item* GETITEM();
};

// The call record save_Fun hands the replay saver, valid while the saver's
// call runs.
struct SaveFunRecord
{
    int32_t id;
    const char* data;
    uint32_t length;
    int32_t kind;
};

// The replay record level: an item whose record flag is set reports its
// recording start, its deletion and the recorded calls applied to it to the
// one replay saver of the process.
class LUMO2_API ItemSaveRecord : public ItemBase
{
public:
    ItemSaveRecord() = default;
    ~ItemSaveRecord() override = default;

    bool save_isSaveRcord() const { return m_saveRecord != 0; }

    // The replay saver; a saver found deleted is forgotten and null answered.
    static Item* getRecordMange();
    // Registers the saver (an active item), or forgets it (null or not
    // active).
    static void setRecordMange(Item* saver);
    // Non-zero: the flag takes the value and the item reports itself; zero
    // clears the flag.
    void save_Record(unsigned char flag);
    // The reports; each does nothing unless the flag is set and a saver
    // exists.
    void save_Object();
    void save_Del();
    // The saver receives the item and a handle (a number) to the call
    // record; the handle resolves through getFunRecord during the call only.
    void save_Fun(long id, const char* data, unsigned long length, int kind);
    // The call record of a handle save_Fun handed out and whose call still
    // runs; null for any other value.
    static const SaveFunRecord* getFunRecord(long handle);

protected:
    uint8_t m_saveRecord = 0;
};
