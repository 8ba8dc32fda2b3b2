#pragma once
// TipManager ("TipManager"): tips that designers define as ScriptCommand
// rows of game.mdb, handed to the child item that draws their kind ("type"
// followed by the row's type number, procedure "SetTip"); also fills
// parameter placeholders into texts and turns ScriptCommand fields into
// command texts or runs them.
// SubDlgManager ("SubDlgManager"): at most one sub-dialog in a named
// container; a new one replaces the one shown by priority.
// Neither has per-frame work. Main thread only.
#include <cstdint>
#include <string>

#include "item.h"
#include "scrivomembers.h"

class TipManager : public Item
{
    LUMO_SCRIPT_CLASS(TipManager, "TipManager", Item, Item)
    SCRIVO_MEMBER_TABLE(TipManager, Item)

public:
    TipManager() = default;
    ~TipManager() override = default;

    // The row's tip handed to its type item; tipItem null (or not an item)
    // passes the manager itself.
    void ShowTipFromId(int id, const char* param, Item* tipItem);
    // The text with "%1", "%2"... filled from the comma-separated
    // parameters and its "%[procedure,arg...]" calls made on the window.
    std::string FillParamString(const char* text, const char* params);
    // That ScriptCommand field of the row, filled; "" after an error box
    // without a row.
    std::string GetContent(int id, int field, const char* params);
    void RunContent(int id, int field, const char* params);
    // The own game body, or (after an error box) the manager itself.
    script::ScriptObject* Self();

    std::string m_strScriptPath;
};

class SubDlgManager : public Item
{
    LUMO_SCRIPT_CLASS(SubDlgManager, "SubDlgManager", Item, Item)
    SCRIVO_MEMBER_TABLE(SubDlgManager, Item)

public:
    SubDlgManager() = default;
    ~SubDlgManager() override = default;

    // A new sub-dialog of the class in the container, unless the one shown
    // has a higher priority (or the same 60 or 70).
    void Init(int id, const char* text, const char* container, const char* className, int priority);

    int32_t m_iPriority = 0;
};
