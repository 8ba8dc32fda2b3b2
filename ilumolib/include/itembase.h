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

class LUMO2_API ItemSaveRecord : public ItemBase
{
public:
    ItemSaveRecord() = default;
    ~ItemSaveRecord() override = default;

    bool save_isSaveRcord() const { return m_saveRecord != 0; }

protected:
    uint8_t m_saveRecord = 0;
};
