// Script values to native vectors and matrices and back.
#include "lm3dconvert.h"

#include <cmath>
#include <cstdio>

#include "matrixobject.h"
#include "scriptvalue.h"

using qfx_singlebyte::XString;

namespace
{
// The interface names asked for, made once: every conversion asks.
const XString& VectorName(int components)
{
    static const XString names[] = {"Vector2Object", "Vector3Object", "Vector4Object"};
    return names[components - 2];
}

const XString& MatrixName()
{
    static const XString name("MatrixObject");
    return name;
}

// The value behind a variable.
VREF Unwrapped(script::ScriptObject* value)
{
    VREF inner = value->exuviate();
    return inner ? inner : VREF(value);
}

// The first n components of the engine's vector value the object answers
// for its n-vector name; false when it answers none (or an object that only
// takes the name, which is read by its text like any other value).
bool ReadVector(script::ScriptObject* object, int n, float* out)
{
    VREF answered = object->QueryInterface(VectorName(n));
    if (!answered || answered->valueKind() != script::ValueKind::Vector)
        return false;
    const auto* vector = static_cast<const script::Vector2Object*>(answered.get());
    if (vector->components() < n)
        return false;
    for (int i = 0; i < n; ++i)
        out[i] = vector->data()[i];
    return true;
}

// The n floats at out from the value: its vector value, else its text.
bool FromVector(script::ScriptObject* value, float* out, int n)
{
    if (!value)
        return false;
    VREF object = Unwrapped(value);
    if (ReadVector(object, n, out))
        return true;
    const script::CHashString text = object->to_string();
    // sscanf stores only what it reads: the rest keeps the caller's values.
    switch (n)
    {
    case 2:
        std::sscanf(text, "%f,%f", &out[0], &out[1]);
        break;
    case 3:
        std::sscanf(text, "%f,%f,%f", &out[0], &out[1], &out[2]);
        break;
    default:
        std::sscanf(text, "%f,%f,%f,%f", &out[0], &out[1], &out[2], &out[3]);
        break;
    }
    return true;
}

// c x 255, cut toward zero, its low 8 bits. Out of the 32-bit range (and
// NaN) the x87 and SSE conversions give 0x80000000, whose low byte is 0.
uint32_t Channel(float c)
{
    const double v = std::trunc(static_cast<double>(c * 255.0f));
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFF;
}

VREF NewVector(float x, float y)
{
    return VREF(new script::Vector2Object(x, y));
}
} // namespace

bool _FromScriptObject(script::ScriptObject* value, D3DXVECTOR2& out)
{
    return FromVector(value, &out.x, 2);
}

bool _FromScriptObject(script::ScriptObject* value, D3DVECTOR& out)
{
    return FromVector(value, &out.x, 3);
}

bool _FromScriptObject(script::ScriptObject* value, D3DXVECTOR4& out)
{
    return FromVector(value, &out.x, 4);
}

bool _FromScriptObject(script::ScriptObject* value, D3DMATRIX& out)
{
    if (!value)
        return false;
    VREF object = Unwrapped(value);
    VREF answered = object->QueryInterface(MatrixName());
    if (auto* matrix = dynamic_cast<script::MatrixObject*>(answered.get()))
    {
        out = matrix->get();
        return true;
    }
    float* f = &out._11;
    const script::CHashString text = object->to_string();
    std::sscanf(text, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &f[0], &f[1], &f[2], &f[3], &f[4],
                &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12], &f[13], &f[14], &f[15]);
    return true;
}

// The engine's vector and number values carry their own allocation; the
// matrix value is tracked under this function's name.
VREF _ToScriptObject(const SIZE& size)
{
    return NewVector(static_cast<float>(size.cx), static_cast<float>(size.cy));
}

VREF _ToScriptObject(const POINT& point)
{
    return NewVector(static_cast<float>(point.x), static_cast<float>(point.y));
}

VREF _ToScriptObject(const D3DXVECTOR2& v)
{
    return NewVector(v.x, v.y);
}

VREF _ToScriptObject(const D3DVECTOR& v)
{
    return VREF(new script::Vector3Object(v.x, v.y, v.z));
}

VREF _ToScriptObject(const D3DXVECTOR4& v)
{
    return VREF(new script::Vector4Object(v.x, v.y, v.z, v.w));
}

VREF _ToScriptObject(const D3DCOLORVALUE& colour)
{
    const uint32_t argb =
        Channel(colour.a) << 24 | Channel(colour.r) << 16 | Channel(colour.g) << 8 | Channel(colour.b);
    return VREF(new script::LongObject(static_cast<long>(argb)));
}

VREF _ToScriptObject(const D3DMATRIX& matrix)
{
    return VREF(script::MatrixObject::make(matrix, "_ToScriptObject"));
}
