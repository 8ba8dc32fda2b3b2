// The chat-bubble limiter: at most the configured number of characters show
// their chat text between two resets, and none beyond the configured
// distance.
#include "gamelib/config/myconfig.h"
#include "gamestatic3d.h"
#include "system.h"
#include "util/runtables.h"

namespace
{
CGameStatic_3d::DEConfig g_de;
// Whether the limits were read from the settings. The script tools may set
// the count limit before that; the distance limit is still read then, else
// it would stay 0 and hide every bubble but the nearest.
bool g_loaded = false;
// The next run reads the settings again and takes its own script's limit.
[[maybe_unused]] const bool limitsReleased = ksc::releaseAtRunEnd(CGameStatic_3d::ResetDEConfig);
} // namespace

CGameStatic_3d::DEConfig& CGameStatic_3d::GetDEConfit()
{
    if (!g_loaded || g_de.countLimit == -1)
    {
        const Myconfig* config = Myconfig::GetInstance();
        if (g_de.countLimit == -1)
            g_de.countLimit = config ? config->m_iViewMaxNum : 5;
        g_de.distanceLimit = config ? config->m_iViewDistance : 5;
        g_de.shown = 0;
        g_loaded = true;
        System::Print("GetDEConfit ,%d,%d\n", g_de.countLimit, g_de.distanceLimit);
    }
    return g_de;
}

bool CGameStatic_3d::TryShowChatBubble(int distance)
{
    DEConfig& de = GetDEConfit();
    if (distance > de.distanceLimit)
    {
        System::Print("chat dis 出范围[%d]\n", distance);
        return false;
    }
    if (de.shown < de.countLimit)
    {
        ++de.shown;
        System::Print("chat dis 显示 当前人数[%d]\n", de.shown);
        return true;
    }
    System::Print("chat dis 人数已满\n");
    return false;
}

void CGameStatic_3d::ClearDENum()
{
    System::Print("ClearDENum 清除!\n");
    GetDEConfit().shown = 0;
}

void CGameStatic_3d::SetViewMaxNum(int count)
{
    g_de.countLimit = count;
}

void CGameStatic_3d::ResetDEConfig()
{
    g_de = DEConfig();
    g_loaded = false;
}
