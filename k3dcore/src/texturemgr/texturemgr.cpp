// The texture manager.
#include "k3dtexturemgr.h"

namespace k3d
{
_MgrTexture::_MgrTexture(_Device* device, uint32_t timeOut, uint32_t maxSize, VIUnknown* outer)
    : _ResMgr(device, timeOut, maxSize, outer)
{
}

_MgrTexture::~_MgrTexture() = default;

void _MgrTexture::AddResource(SharedRes* res, const char* name)
{
    AddVideoResource(res, name);
}
} // namespace k3d
