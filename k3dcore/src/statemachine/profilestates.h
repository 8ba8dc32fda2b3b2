#pragma once
// The states the device profile decides: the state manager's defaults and
// what the profile's ApplySetting sends.
#include <array>
#include <utility>

#include "k3dprofile.h"

namespace k3d
{
using RenderStateValue = std::pair<D3DRENDERSTATETYPE, DWORD>;
using SamplerStateValue = std::pair<D3DSAMPLERSTATETYPE, DWORD>;

// In the order ApplySetting sends them; floats as their bit patterns.
std::array<RenderStateValue, 24> ProfileRenderStates(const _Profile& p);
// Per sampler, in the same order.
std::array<SamplerStateValue, 5> ProfileSamplerStates(const _Profile& p);
} // namespace k3d
