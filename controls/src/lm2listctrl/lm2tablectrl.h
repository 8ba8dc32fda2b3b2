#pragma once
// LM2TableCtrl: an exported item class with no behaviour of its own. The
// plug-in does not register it, so pages and scripts cannot create it by
// name; native code may.
#include "item.h"
#include "lumo2ctrl_api.h"

class LUMO2CTRL_API LM2TableCtrl : public Item
{
    LUMO_SCRIPT_CLASS(LM2TableCtrl, "LM2TableCtrl", Item, Item)

public:
    LM2TableCtrl() = default;
    // The item part cannot be shared: a copy is a new item.
    LM2TableCtrl(const LM2TableCtrl& other);
    LM2TableCtrl& operator=(const LM2TableCtrl& other);
    ~LM2TableCtrl() override = default;

    void OnCreat() override;
    void OnCreated() override;
};
