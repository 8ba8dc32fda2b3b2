#pragma once
// script::MatrixObject, the script value of a 4x4 matrix (the engine has
// vector values but none for matrices). It holds 16 floats in K3Matrix4
// order, rows of four with the translation in _41, _42, _43, and is passed
// by value: duplicate makes a copy.
//
// Members, by exact name:
//   "Pos"        read: the translation as a 3-vector; write: a 3-vector
//                becomes the translation
//   "Scale"      read: the lengths of the first three rows; write: each row
//                scaled to unit length (a zero row stays zero), then by the
//                given (sx, sy, sz)
//   "Quaternion" read: the rotation as a 4-vector (x, y, z, w); write: the
//                matrix rebuilt from its row lengths, the quaternion and its
//                translation
//   "Make"       (scale, quaternion, translation): the matrix becomes
//                scale, then rotation, then translation; answers the value
// Written vectors are read with _FromScriptObject into zeros, so a value
// that supplies fewer components leaves the rest 0. A null write is refused
// and "Make" without its three values answers nothing; the matrix stays as
// it was in both cases.
#include "itemclass.h"
#include "k3matrix.h"
#include "lumo3d_api.h"
#include "scriptobject.h"

namespace script
{
class LUMO3D_API MatrixObject : public ScriptObject
{
    LUMO_ITEM_ALLOCATION(MatrixObject)

public:
    // The identity.
    MatrixObject();
    explicit MatrixObject(const D3DMATRIX& matrix);
    MatrixObject(const MatrixObject& other);
    MatrixObject& operator=(const MatrixObject& other);
    ~MatrixObject() override;

    // A new value, allocated through the tracked allocator under the tag.
    static MatrixObject* make(const D3DMATRIX& matrix, const char* tag);

    const K3Matrix4& get() const { return m_matrix; }
    K3Matrix4& get() { return m_matrix; }

    VREF QueryInterface(const qfx_singlebyte::XString& name) override;
    void DeleteThis() override;
    qfx_singlebyte::XString type_name() override;
    // A new identity matrix.
    VREF new_object(const char* text, unsigned number) override;
    // A new value holding a copy of this matrix.
    VREF duplicate(const char* text, unsigned number) override;
    bool is_reftype() override { return false; }
    // "%f,%f,%f,%f; %f,%f,%f,%f; %f,%f,%f,%f; %f,%f,%f,%f", rows in memory
    // order.
    CHashString to_string() override;
    VREF getvalue(const CHashString& name) override;
    bool setvalue(const CHashString& name, ScriptObject* value) override;
    VREF callfunc(const CHashString& name, const Argument& args) override;

private:
    K3Matrix4 m_matrix;
};
} // namespace script
