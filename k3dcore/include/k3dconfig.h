#pragma once
// The engine's process-wide settings record. Five fields come from the
// settings file "K3DCore.ini" beside the program (section "K3DCore"), read
// when the library is loaded; the debug switches are changed by scripts at
// run time. Other libraries read and write the record in place, so its
// field order and widths are fixed.
#include <cstddef>
#include <cstdint>

#include "k3dcore_api.h"

struct K3DCoreConfig
{
    constexpr K3DCoreConfig() = default;

    bool LogToFile = true;
    bool ActBlendReAlignLastResult = true;
    float MaxActErrorForBlend = 0.06f;
    int32_t PerfDbg = 0;
    bool UseJpgTex = false;
    bool dbgLoadTex = true;
    bool dbgShow2DText = true;
    bool dbgShow3DText = true;
    bool dbgShowParticle = true;
    bool dbgShowSModel = true;
    bool dbgShowFModel = true;
    bool dbgShowTreeModel = true;
    bool dbgLoadAction = true;
    bool dbgUpdateAction = true;
    float dbgMaxParticleOcc = 23592960.0f;
    bool dbgSlerpAction = true;
};

static_assert(offsetof(K3DCoreConfig, LogToFile) == 0);
static_assert(offsetof(K3DCoreConfig, ActBlendReAlignLastResult) == 1);
static_assert(offsetof(K3DCoreConfig, MaxActErrorForBlend) == 4);
static_assert(offsetof(K3DCoreConfig, PerfDbg) == 8);
static_assert(offsetof(K3DCoreConfig, UseJpgTex) == 12);
static_assert(offsetof(K3DCoreConfig, dbgLoadTex) == 13);
static_assert(offsetof(K3DCoreConfig, dbgShow2DText) == 14);
static_assert(offsetof(K3DCoreConfig, dbgShow3DText) == 15);
static_assert(offsetof(K3DCoreConfig, dbgShowParticle) == 16);
static_assert(offsetof(K3DCoreConfig, dbgShowSModel) == 17);
static_assert(offsetof(K3DCoreConfig, dbgShowFModel) == 18);
static_assert(offsetof(K3DCoreConfig, dbgShowTreeModel) == 19);
static_assert(offsetof(K3DCoreConfig, dbgLoadAction) == 20);
static_assert(offsetof(K3DCoreConfig, dbgUpdateAction) == 21);
static_assert(offsetof(K3DCoreConfig, dbgMaxParticleOcc) == 24);
static_assert(offsetof(K3DCoreConfig, dbgSlerpAction) == 28);
static_assert(sizeof(K3DCoreConfig) == 32);

// The process-wide record, never null.
K3DCORE_API K3DCoreConfig* getK3DCoreConfig();

class StringResMgr;

namespace k3d
{
// Reads the five settings of section "K3DCore" of the file into config; a
// missing file or key leaves that field as it is.
K3DCORE_API void _ReadK3DCoreConfig(const char* iniPath, K3DCoreConfig& config);
// The library's string resources (entry 1: too little texture memory,
// entry 2: its caption).
K3DCORE_API StringResMgr& _K3DCoreStrings();
// The library's module instance (its load address), for its own resources.
K3DCORE_API void* _K3DCoreInstance();
} // namespace k3d
