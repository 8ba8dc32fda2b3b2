#pragma once
// PopMenu ("PopMenu"): the pop-up menu of numbered script commands offered
// for a character; GamingTip ("GamingTip"): a confirmation tip whose OK and
// Cancel run a command's scripts on a target item. Their texts are
// ScriptCommand rows of game.mdb (column 1 label or text, 2 the OK or
// chosen script, 3 the Cancel script), filled from a parameter text. The
// character and the target are partners the page hands over and may delete
// first: they read as none once destroyed. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "util/liveref.h"

class PopMenu : public Item
{
    LUMO_SCRIPT_CLASS(PopMenu, "PopMenu", Item, Item)
    SCRIVO_MEMBER_TABLE(PopMenu, Item)

public:
    PopMenu() = default;
    ~PopMenu() override = default;

    // The menu of the list "0;id;id..." for the character, placed at the
    // head of the role the parameters begin with (unless -10); a list not
    // beginning with 0 deletes the menu.
    void AddListAll(const char* list, Item* captain, const char* params);
    // Runs the command at that index of the list and deletes the menu; an
    // index outside the list does nothing.
    void DisposeCommand(int index);
    // The own body, or (after an error box) the menu itself.
    script::ScriptObject* Self();
    // The character, or (after an error box) the menu itself.
    script::ScriptObject* Captain();

    LiveRef<Item> m_pCaptain;
    std::vector<std::string> m_Commands;
    std::string m_strParam;
};

class GamingTip : public Item
{
    LUMO_SCRIPT_CLASS(GamingTip, "GamingTip", Item, Item)
    SCRIVO_MEMBER_TABLE(GamingTip, Item)

public:
    GamingTip() = default;
    ~GamingTip() override = default;

    void SetParam(int command, const char* params, Item* target);
    void ShowText();
    void PressOk() { RunOnTarget(2); }
    void PressCancel() { RunOnTarget(3); }

    int32_t m_iTipCmd = -1;
    std::string m_strParam;
    LiveRef<Item> m_pTarget;

private:
    void RunOnTarget(int column);
};
