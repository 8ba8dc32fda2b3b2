#pragma once
// D3DX 9 shader reflection, declared and written by us: the handle and
// parameter types effects describe themselves with, and the vertex inputs of
// a shader function. Our shader functions are the effect's own (see
// d3dx9effect.h); they carry their inputs, so D3DXGetShaderInputSemantics
// answers without a compiler.
#include "d3d9.h"

// A handle names a parameter, annotation, technique or pass of one effect.
// Where a handle is taken, the name text is taken too.
using D3DXHANDLE = const char*;

enum D3DXPARAMETER_CLASS : uint32_t
{
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};

enum D3DXPARAMETER_TYPE : uint32_t
{
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
    D3DXPT_PIXELSHADER = 15,
    D3DXPT_VERTEXSHADER = 16,
};

// Compile flags. Our compiler has one way of compiling: it keeps the flags
// with the effect (the null device logs them) and compiles as without.
constexpr DWORD D3DXSHADER_DEBUG = 1u << 0;
constexpr DWORD D3DXSHADER_SKIPVALIDATION = 1u << 1;
constexpr DWORD D3DXSHADER_SKIPOPTIMIZATION = 1u << 2;
constexpr DWORD D3DXSHADER_PACKMATRIX_ROWMAJOR = 1u << 3;
constexpr DWORD D3DXSHADER_PACKMATRIX_COLUMNMAJOR = 1u << 4;
constexpr DWORD D3DXSHADER_PARTIALPRECISION = 1u << 5;
constexpr DWORD D3DXSHADER_FORCE_VS_SOFTWARE_NOOPT = 1u << 6;
constexpr DWORD D3DXSHADER_FORCE_PS_SOFTWARE_NOOPT = 1u << 7;

// One vertex input: a D3DDECLUSAGE and its index.
struct D3DXSEMANTIC
{
    UINT Usage;
    UINT UsageIndex;
};

// The vertex inputs a vertex shader function reads, in declaration order.
// With semantics null only the count is answered; otherwise semantics must
// hold MAXD3DDECLLENGTH entries. A function that is not one of ours is
// D3DERR_INVALIDCALL.
HRESULT D3DXGetShaderInputSemantics(const DWORD* function, D3DXSEMANTIC* semantics, UINT* count);
// The version token of a shader function (0 for null).
DWORD D3DXGetShaderVersion(const DWORD* function);
