// The engine's system automatic variables.
#include "k3dautovar.h"

namespace k3d
{
void _ShaderAutoVarMgr::InitilizeSystemAutoData() {}

_ShaderAutoVarMgr g_MgrEffectAutoVar;
} // namespace k3d
