#pragma once
// AIGroupCtlC ("AIGroupCtlC"): the client-side AI group control a script
// places under a character. Given control ("SetControl" with an item) it is
// an input user of type 0 of the game input with the role's key-sequence
// database, so that a recognised sequence starts the AI group of that
// number: the group's scripts run on the character, the character's AI
// object ("_ai" of the parent, found on first use and kept) runs the
// group's plan, and the server hears the group number ("_SetAiGID"). A
// start while the AI still runs the plan of an earlier start answers that
// plan and does nothing. Main thread only.
#include <cstdint>

#include "aigroupctl.h"

class AIGroupCtlC : public AIGroupCtl
{
    LUMO_SCRIPT_CLASS(AIGroupCtlC, "AIGroupCtlC", AIGroupCtl, AIGroupCtl)
    SCRIVO_MEMBER_TABLE(AIGroupCtlC, AIGroupCtl)

public:
    static constexpr int kNoArgument = -1;

    AIGroupCtlC() = default;

    bool OnDelete() override;

    // Starts the group of number n: 0 when started (the server told), the
    // running plan's id while the AI still runs one, -2 without a user
    // database, -4 without the group's row.
    int PlayAiGroup(int32_t n);
    // With an item: an input user of type 0 with the role's sequences;
    // without (null): no longer an input user.
    void SetControl(bool on);

    // The AI object: the kept one while it lives, else the parent's "_ai".
    script::ScrivoObject* AiObject();

private:
    VREF m_pAI;
};
