#pragma once
// The designers' input test items. "ttinput" is an input user that prints
// the sequences and keys it receives and writes the mouse movement of every
// frame to its own script function "Write"; "ttinput2" feeds key sequences
// from its script calls through a simulated key feeder, without devices.
#include "item.h"
#include "scrivomembers.h"
#include "shortcutkey.h"

class TtInput : public Item
{
    LUMO_SCRIPT_CLASS(TtInput, "ttinput", Item, Item)
    SCRIVO_MEMBER_TABLE(TtInput, Item)

public:
    // The mouse line to "Write", then the item's own frame.
    void OnUpdate(unsigned long updateCount) override;

    // "mouse x y z" of the movement, floats as the runtime string writes them.
    static std::string MouseLine(float x, float y, float z);

    void SetListPrint(bool on) { m_listPrint = on; }
    void SetKeyPrint(bool on) { m_keyPrint = on; }
    bool ListPrint() const { return m_listPrint; }
    bool KeyPrint() const { return m_keyPrint; }

private:
    bool m_listPrint = true;
    bool m_keyPrint = false;
};

class TtInput2 : public Item
{
    LUMO_SCRIPT_CLASS(TtInput2, "ttinput2", Item, Item)
    SCRIVO_MEMBER_TABLE(TtInput2, Item)

public:
    // Lets its user go.
    bool OnDelete() override;
    SimKeyDisposer& Feeder() { return m_feeder; }

private:
    SimKeyDisposer m_feeder;
};
