#pragma once
// LM3D_Scene: the scene script class. What exists of it so far is the
// state of its cascaded shadow pass, which the pass sets and every
// movable's node reads while it is drawn; it lives from program start,
// whether or not a scene exists.
#include "k3box.h"
#include "lumo3d_api.h"

class LUMO3D_API LM3D_Scene
{
public:
    // Set while the scene draws its shadow passes.
    static bool g_bRenderShadow;
    // Set while the first cascade is drawn (true at start).
    static bool g_bRenderShadowPlayer;
    // Set while the second cascade is drawn.
    static bool g_bRenderShadowSecond;
    // The current cascade's box, which drawn objects in shadow range
    // widen; null until a pass sets it.
    static K3RadiusBox3* sm_pCurrentShadowBox;
};
