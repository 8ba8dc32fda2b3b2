#pragma once
// Movement descriptions: small text files that say how a character's body
// moves while one of its states plays. Four sections of entries keyed by an
// integer time: "plan" (horizontal displacement, x and z), "up" (vertical),
// "roty" (rotation about the vertical axis) and "matrix" (whole 4x4
// transforms). The reader fills the keyed lists; it does not interpret keys
// or values.
//
//     [plan]
//     0:0.000000,0.000000;
//     500:0.000000,1.500000;
//     [up]
//     0:0.000000;
//     [roty]
//     [matrix]
//
// Reading: any run of CR and LF ends a line, so blank lines vanish; a last
// line without a line break is not read. A line starting with '[' is a
// header: it opens the first of "plan", "up", "roty", "mat" found anywhere
// in it, or keeps the section when it holds none (before any header the
// section is plan). Every other line is one entry of the current section:
// key ':' values separated by ',' and closed by ';'. A field that is
// missing or holds no number reads as 0; lines and fields of any length are
// read, never beyond the line or the given length. Numbers are read and
// written independently of the locale.
//
// Objects are independent of each other: loads on several threads at once
// are fine.
#include <cstdint>

#include "d3dx9math.h"
#include "k3dcore_api.h"
#include "k3dstl.h"

namespace k3d::model
{
class K3DCORE_API MovDescRW
{
public:
    using KeyArray = stl::qfx_vector<int32_t>;
    using Vec3Array = stl::qfx_vector<D3DXVECTOR3>;
    using FloatArray = stl::qfx_vector<float>;
    using MatrixArray = stl::qfx_vector<D3DXMATRIX>;

    MovDescRW();
    virtual ~MovDescRW() = default;

    // The file read whole ("rb") and parsed as Load (text, length) does; a
    // file that cannot be read leaves the lists as they were.
    void Load(const char* fileName);
    // Empties the lists, then reads length bytes of text (no terminator
    // needed).
    void Load(const char* text, int length);
    // The four sections in the order plan, up, roty, matrix, every header
    // even for an empty section, lines ended by CR LF, numbers with six
    // decimals. The file is replaced whole or not at all; false when it
    // could not be written.
    bool Save(const char* fileName) const;

    virtual int GetFlags() { return 0; }
    // Copies of a section's lists into the caller's; true when it has an
    // entry.
    virtual bool GetPlanDesc(KeyArray& keys, Vec3Array& values);
    virtual bool GetUpDesc(KeyArray& keys, FloatArray& values);
    virtual bool GetRotDesc(KeyArray& keys, FloatArray& values);
    virtual bool GetMatDesc(KeyArray& keys, MatrixArray& values);
    // The section's lists become copies of the given ones; true.
    virtual bool SetPlanDesc(const KeyArray& keys, const Vec3Array& values);
    virtual bool SetUpDesc(const KeyArray& keys, const FloatArray& values);
    virtual bool SetRotDesc(const KeyArray& keys, const FloatArray& values);
    virtual bool SetMatDesc(const KeyArray& keys, const MatrixArray& values);

private:
    KeyArray m_PlanKeys;
    Vec3Array m_PlanValues; // x and z from the file, y 0
    KeyArray m_UpKeys;
    FloatArray m_UpValues;
    KeyArray m_RotKeys;
    FloatArray m_RotValues;
    KeyArray m_MatKeys;
    MatrixArray m_MatValues; // row-major as written, _11 first
};
} // namespace k3d::model
