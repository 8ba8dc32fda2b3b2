/*
 * Defines the scene's static shadow pass flags and current caster box.
 */
#include "lm3dscene.h"

bool LM3D_Scene::g_bRenderShadow = false;
bool LM3D_Scene::g_bRenderShadowPlayer = true;
bool LM3D_Scene::g_bRenderShadowSecond = false;
K3RadiusBox3* LM3D_Scene::sm_pCurrentShadowBox = nullptr;
