#pragma once
// The OpenGL device's stand-in for Direct3D 9's fixed stages: a GLSL program
// generated from the states that shape it (the key) and cached by the
// device. What varies without changing the code (matrices, material,
// lights, texture factor, fog and alpha-test values) is uniforms.
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9types.h"

namespace d3d9_impl
{
// Attribute locations of the fixed stages and of version 1 effects.
constexpr unsigned kFixedPosition = 0;
constexpr unsigned kFixedColor0 = 1;
constexpr unsigned kFixedColor1 = 2;
constexpr unsigned kFixedTexcoord = 3; // .. 10
constexpr unsigned kFixedNormal = 11;
constexpr int kFixedTexcoordSets = 8;
constexpr int kFixedStages = 8;
constexpr int kFixedLights = 8;

struct FixedStageKey
{
    uint8_t colorOp = D3DTOP_DISABLE;
    uint8_t colorArg1 = 0, colorArg2 = 0;
    uint8_t alphaOp = D3DTOP_DISABLE;
    uint8_t alphaArg1 = 0, alphaArg2 = 0;
    uint8_t texSet = 0;      // the texture coordinate set the stage reads
    uint8_t texKind = 0;     // 0 none bound, 1 2D, 2 cube, 3 volume
    uint8_t transform = 0;   // D3DTTFF count (0 off)
    bool projected = false;  // D3DTTFF_PROJECTED
};

struct FixedKey
{
    bool pretransformed = false;
    bool normal = false;
    bool color0 = false;
    bool color1 = false;
    uint8_t texSizes[kFixedTexcoordSets] = {}; // components of each set (0: absent)
    bool lighting = false;
    uint8_t lights[kFixedLights] = {}; // enabled lights' types in slot order, 0 past the last
    bool specular = false;             // D3DRS_SPECULARENABLE
    bool localViewer = false;
    bool normalize = false;
    // Where the lit colours come from: 0 material, 1 vertex colour 0, 2 colour 1.
    uint8_t diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;
    uint8_t fogMode = 0;      // D3DFOG_* (0: fog off)
    bool alphaTest = false;
    FixedStageKey stages[kFixedStages];

    // The key as text, for the cache.
    std::string Text() const;
};

// The vertex and pixel stages of the key's program (whole GLSL texts;
// they end in fx_main, which the device's conventions wrap). Combinations
// the stand-in does not draw are described in unsupported (each once) and
// drawn as the nearest one it does.
void FixedProgram(const FixedKey& key, std::string* vertex, std::string* pixel,
                  std::vector<std::string>* unsupported);
} // namespace d3d9_impl
