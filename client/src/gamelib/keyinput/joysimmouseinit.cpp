// The joystick mouse's keys from the player's settings or table JoySimM.
// Kept beside the game input: the joystick mouse itself needs neither the
// settings record nor the tables.
#include <utility>
#include <vector>

#include "gamelib/config/myconfig.h"
#include "joysimmouse.h"
#include "tbdata.h"

void JoySimMouse::Init()
{
    std::vector<std::pair<int, int>> rows;
    Myconfig* config = Myconfig::GetInstance();
    if (config && !config->IsKeyConfigEmpty())
    {
        for (int slot = 0; slot < SlotCount; ++slot)
            rows.emplace_back(slot, config->m_JoySimM[slot]);
    }
    else
    {
        TBDATA::CDBTable table("k_g_clinet.mdb", "JoySimM", true);
        const int count = table.GetRowCount();
        for (int i = 0; i < count; ++i)
        {
            xref<TBDATA::CDBRow> row = table.GetRow(i);
            if (row && row->IsReady())
                rows.emplace_back(row->GetInt(0), row->GetInt(1));
        }
    }
    SetKeys(rows);
}
