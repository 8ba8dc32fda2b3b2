#pragma once
// The Direct3D 9 value types that cross the math, device and geometry
// interfaces. Layouts are fixed: code hands these to the device and to files
// of vertex data without conversion.

typedef float FLOAT;
typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned short WORD;

struct D3DVECTOR
{
    float x;
    float y;
    float z;
};

struct D3DCOLORVALUE
{
    float r;
    float g;
    float b;
    float a;
};

// Row-major: _41, _42, _43 hold the translation of a row-vector transform.
struct D3DMATRIX
{
    union
    {
        struct
        {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

static_assert(sizeof(D3DVECTOR) == 12);
static_assert(sizeof(D3DCOLORVALUE) == 16);
static_assert(sizeof(D3DMATRIX) == 64);
