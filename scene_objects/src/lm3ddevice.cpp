#include "lm3ddevice.h"

k3d::_Device* LM3D_EngineDevice()
{
    return k3d::_Device::GetCurrentDevice();
}
