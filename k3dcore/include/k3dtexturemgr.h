#pragma once
// k3d::_MgrTexture, the device's texture cache: a resource manager whose
// resources are textures, registered with the video-memory rule (eviction
// frees what is missing to 64 MB of free texture memory).
#include "k3dresmgr.h"

namespace k3d
{
class K3DCORE_API _MgrTexture : public _ResMgr
{
public:
    _MgrTexture(_Device* device, uint32_t timeOut, uint32_t maxSize, VIUnknown* outer = nullptr);
    ~_MgrTexture() override;

    void AddResource(SharedRes* res, const char* name) override;
};
} // namespace k3d
