#pragma once
// What the library's start-up list calls of the library's modules.

namespace k3d
{
// The entry point's work on process attach: the library's instance handle,
// the settings file "K3DCore.ini" beside the program, the string resources.
void _K3DCoreAttach();
// The chain of the fixed-size pools' chunks: empty when built; at unload
// every chunk is freed (no pool is used after that).
void* _FixedSizePoolChainBuild();
void _FixedSizePoolChainExit();
// The LOD builder's record pools (0 the faces', 1 the vertices'): empty
// when built; at unload every block is freed with the records in it.
namespace model
{
void* _LODPoolBuild(unsigned pool);
void _LODPoolExit(unsigned pool);
} // namespace model
} // namespace k3d
