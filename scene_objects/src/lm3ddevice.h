#pragma once
// The engine device the plug-in's objects draw and load with.
#include "k3ddevice.h"

// The process's current engine device: the one the 3D device object made,
// else the engine's current one (null before there is one).
k3d::_Device* LM3D_EngineDevice();
