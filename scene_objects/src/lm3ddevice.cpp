#include "lm3ddevice.h"

#include "lm3ddev.h"

k3d::_Device* LM3D_EngineDevice()
{
    // Before the device object has built one (tests, tools), the engine's
    // current device.
    if (k3d::_Device* device = LM3D_Device::GetDevice())
        return device;
    return k3d::_Device::GetCurrentDevice();
}
