// The script matrix value.
#include "matrixobject.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ixprobe.h"
#include "k3matrix.h"
#include "lm3dalloc.h"
#include "lm3dconvert.h"
#include "scriptvalue.h"

using qfx_singlebyte::XString;

namespace script
{
namespace
{
// A vector member's value read into zeros: what the value does not supply
// stays 0.
template <class V> V ReadZeroed(ScriptObject* value)
{
    // The zeros must be set first, because the text reader stores only the numbers it finds: "1,2"
    // read as three components gives (1, 2, 0). Its result is not looked at, so a null value also
    // reads as zeros.
    V v{};
    _FromScriptObject(value, v);
    return v;
}

bool Is(const CHashString& name, const char* member)
{
    return std::strcmp(name, member) == 0;
}
} // namespace

MatrixObject::MatrixObject() : m_matrix(K3Matrix4::IDENTITY) {}

MatrixObject::MatrixObject(const D3DMATRIX& matrix) : m_matrix(matrix) {}

MatrixObject::MatrixObject(const MatrixObject& other) : ScriptObject(other), m_matrix(other.m_matrix) {}

MatrixObject& MatrixObject::operator=(const MatrixObject& other)
{
    // Only the matrix is assigned; the base object's part stays this object's own, unlike in the
    // copy constructor.
    m_matrix = other.m_matrix;
    return *this;
}

MatrixObject::~MatrixObject() = default;

MatrixObject* MatrixObject::make(const D3DMATRIX& matrix, const char* tag)
{
    return lm3d::TrackedNew<MatrixObject>(tag, matrix);
}

VREF MatrixObject::QueryInterface(const XString& name)
{
    // Answering with itself lets _FromScriptObject take the matrix directly instead of parsing its
    // text.
    if (std::strcmp(name, "MatrixObject") == 0)
        return VREF(this);
    return ScriptObject::QueryInterface(name);
}

void MatrixObject::DeleteThis()
{
    // The address is taken first, since the object must not be used once its destructor has run;
    // only the raw block goes to lumo2ItemDeleteThis.
    void* block = this;
    this->~MatrixObject();
    lumo2ItemDeleteThis(block);
}

XString MatrixObject::type_name()
{
    return "MatrixObject";
}

VREF MatrixObject::new_object(const char*, unsigned)
{
    return VREF(make(K3Matrix4::IDENTITY, "MatrixObject::new_object"));
}

VREF MatrixObject::duplicate(const char*, unsigned)
{
    return VREF(make(m_matrix, "MatrixObject::duplicate"));
}

CHashString MatrixObject::to_string()
{
    // The sixteen elements are read as one array, row by row, starting at _11.
    const float* f = &m_matrix._11;
    static const char kFormat[] = "%f,%f,%f,%f; %f,%f,%f,%f; %f,%f,%f,%f; %f,%f,%f,%f";
    // The widest float in %f takes 47 characters; the length is asked first
    // all the same.
    auto print = [&](char* out, size_t size)
    {
        return std::snprintf(out, size, kFormat, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9],
                             f[10], f[11], f[12], f[13], f[14], f[15]);
    };
    char buffer[1024];
    const int n = print(buffer, sizeof buffer);
    if (n < 0)
        return CHashString("");
    if (static_cast<size_t>(n) < sizeof buffer)
        return CHashString(buffer, n);
    // One character more than the length, for the terminating zero that snprintf writes and does
    // not count.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    print(text.data(), text.size());
    return CHashString(text.c_str(), n);
}

VREF MatrixObject::getvalue(const CHashString& name)
{
    // The translation is the fourth row, as Direct3D multiplies row vectors from the left.
    if (Is(name, "Pos"))
        return _ToScriptObject(D3DXVECTOR3(m_matrix._41, m_matrix._42, m_matrix._43));
    if (Is(name, "Scale"))
    {
        D3DXVECTOR3 scale;
        m_matrix.GetScale(scale);
        return _ToScriptObject(scale);
    }
    if (Is(name, "Quaternion"))
    {
        D3DXQUATERNION q;
        D3DXQuaternionRotationMatrix(&q, &m_matrix);
        return _ToScriptObject(D3DXVECTOR4(q.x, q.y, q.z, q.w));
    }
    return ScriptObject::getvalue(name);
}

bool MatrixObject::setvalue(const CHashString& name, ScriptObject* value)
{
    // The name is settled before the value is looked at, so a member of the base gets even a null
    // value passed on.
    const bool pos = Is(name, "Pos"), scale = Is(name, "Scale"), rotation = Is(name, "Quaternion");
    if (!pos && !scale && !rotation)
        return ScriptObject::setvalue(name, value);
    // A null value is no vector: the write is refused and the engine reports
    // it.
    if (!value)
        return false;
    K3Matrix4& m = m_matrix;
    if (pos)
    {
        // Components the value lacks become 0 and do not keep their old numbers: the text "5"
        // moves the matrix to (5, 0, 0).
        const D3DXVECTOR3 t = ReadZeroed<D3DXVECTOR3>(value);
        m._41 = t.x;
        m._42 = t.y;
        m._43 = t.z;
    }
    else if (scale)
    {
        const D3DXVECTOR3 s = ReadZeroed<D3DXVECTOR3>(value);
        m.SetScale(s.x, s.y, s.z);
    }
    else
    {
        const D3DXVECTOR4 q = ReadZeroed<D3DXVECTOR4>(value);
        m.SetRotation(D3DXQUATERNION(q.x, q.y, q.z, q.w));
    }
    return true;
}

VREF MatrixObject::callfunc(const CHashString& name, const Argument& args)
{
    if (!Is(name, "Make"))
        return ScriptObject::callfunc(name, args);
    // The count is tested before the elements are touched. On a refusal the matrix stays as it was
    // and the call answers null.
    if (args.size() < 3 || !args[0] || !args[1] || !args[2])
    {
        ixprobe::getInstance()->trace("MatrixObject.Make: scale, rotation and translation needed, %d given\n",
                                      args.size());
        return VREF();
    }
    const D3DXVECTOR3 scale = ReadZeroed<D3DXVECTOR3>(args[0]);
    const D3DXVECTOR4 q = ReadZeroed<D3DXVECTOR4>(args[1]);
    const D3DXVECTOR3 translation = ReadZeroed<D3DXVECTOR3>(args[2]);
    const D3DXQUATERNION rotation(q.x, q.y, q.z, q.w);
    // Replaces the whole matrix with scale, then rotation, then translation; the null centres and
    // scaling rotation leave those steps out. With scale 2, no rotation and translation (5, 0, 0),
    // the point (1, 0, 0) goes to (7, 0, 0).
    D3DXMatrixTransformation(&m_matrix, nullptr, nullptr, &scale, nullptr, &rotation, &translation);
    // Answers the object itself, not a copy, so a script can go on using the result of Make.
    return VREF(this);
}
} // namespace script
