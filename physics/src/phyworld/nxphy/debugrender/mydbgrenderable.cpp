// The debug geometry of one shape (mydbgrenderable.h).
#include "mydbgrenderable.h"

#include <cstring>

namespace
{
// The one tag under which the arrays are both allocated and freed.
const char kEnd[] = "MyDbgRenderable::End";

// Takes p as a row vector with w = 1, so the fourth row of m is added as translation. With an
// identity matrix whose _42 is 2, (1, 2, 3) becomes (1, 4, 3).
D3DXVECTOR3 transformed(const D3DXVECTOR3& p, const D3DXMATRIX& m)
{
    D3DXVECTOR4 out;
    D3DXVec3Transform(&out, &p, &m);
    return D3DXVECTOR3(out.x, out.y, out.z);
}

// Copies raw bytes, so T must stay trivially copyable; a std::string in one of the Dbg structs
// would break this. The caller owns the array, and null means that none could be had.
template <class T> T* copyOut(const std::vector<T>& from)
{
    T* to = PhyNewArray<T>(from.size(), kEnd);
    if (to)
        std::memcpy(to, from.data(), from.size() * sizeof(T));
    return to;
}
} // namespace

MyDbgRenderable::MyDbgRenderable()
{
    // Room set aside to avoid regrowth while shapes are gathered, not a limit.
    m_points.reserve(1000);
    m_lines.reserve(1000);
    m_triangles.reserve(1000);
}

MyDbgRenderable::~MyDbgRenderable()
{
    Clear();
}

void MyDbgRenderable::AddRef()
{
    ++m_refCount;
}

int MyDbgRenderable::Release()
{
    // A new object starts with a count of 1, which belongs to its creator. The remaining count is
    // kept in a local because the member is gone after the delete.
    const int left = --m_refCount;
    if (left < 1)
        delete this;
    return left;
}

uint32_t MyDbgRenderable::GetPointCount() const
{
    // Counts what the last End copied; points added since then do not show until End runs again.
    return m_pointCount;
}

const DbgPoint* MyDbgRenderable::GetPoints() const
{
    return m_pointCount ? m_pointArray : nullptr;
}

uint32_t MyDbgRenderable::GetLineCount() const
{
    return m_lineCount;
}

const DbgLine* MyDbgRenderable::GetLines() const
{
    return m_lineCount ? m_lineArray : nullptr;
}

uint32_t MyDbgRenderable::GetTriangleCount() const
{
    return m_triangleCount;
}

const DbgTriangle* MyDbgRenderable::GetTriangles() const
{
    return m_triangleCount ? m_triangleArray : nullptr;
}

uint32_t MyDbgRenderable::GetLabelCount() const
{
    return 0;
}

const DbgLabel* MyDbgRenderable::GetLabels() const
{
    return nullptr;
}

void MyDbgRenderable::Clear()
{
    m_points.clear();
    m_lines.clear();
    m_triangles.clear();
    m_labels.clear();
    PhyDeleteArray(m_pointArray, kEnd);
    PhyDeleteArray(m_lineArray, kEnd);
    PhyDeleteArray(m_triangleArray, kEnd);
    // With the counts at 0 the getters answer null, so drawing never sees the arrays just freed.
    m_pointCount = m_lineCount = m_triangleCount = 0;
}

void MyDbgRenderable::AddPoint(const D3DXVECTOR3& p, uint32_t color)
{
    m_points.push_back({p, color});
}

void MyDbgRenderable::AddLine(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, uint32_t color)
{
    m_lines.push_back({p0, p1, color});
}

void MyDbgRenderable::AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                                  uint32_t color)
{
    m_triangles.push_back({a, b, c, color});
}

void MyDbgRenderable::AddText(const D3DXVECTOR3& p, const char* text, uint32_t)
{
    // The empty braces zero the whole text, and the copy stops one byte short of the end, so a
    // terminator is always left. A null text gives an empty label.
    DbgLabel label{p, {}};
    if (text)
        std::strncpy(label.text, text, sizeof(label.text) - 1);
    m_labels.push_back(label);
}

void MyDbgRenderable::AddRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, float length, uint32_t,
                             uint32_t color)
{
    // Normalising makes length alone decide how far the line goes: dir (0, 3, 4) with length 10
    // ends at origin + (0, 6, 8).
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &dir);
    AddLine(origin, origin + unit * length, color);
}

void MyDbgRenderable::AddAxes(const D3DXVECTOR3& origin, const D3DXMATRIX& axes, const float lengths[3],
                              uint32_t unused, const uint32_t colors[3])
{
    for (int i = 0; i < 3; ++i)
        AddRay(origin, D3DXVECTOR3(axes.m[i][0], axes.m[i][1], axes.m[i][2]), lengths[i], unused, colors[i]);
}

// Does nothing, but taking it out would shift the places of the virtual functions declared after
// it.
void MyDbgRenderable::reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

void MyDbgRenderable::End()
{
    // A second End without Clear would lose the arrays of the first.
    PhyDeleteArray(m_pointArray, kEnd);
    PhyDeleteArray(m_lineArray, kEnd);
    PhyDeleteArray(m_triangleArray, kEnd);
    // The sources are kept after the copy, because SetTransform computes every pose from them.
    m_pointArray = copyOut(m_points);
    m_lineArray = copyOut(m_lines);
    m_triangleArray = copyOut(m_triangles);
    // What could not be had is not drawn.
    m_pointCount = m_pointArray ? static_cast<uint32_t>(m_points.size()) : 0;
    m_lineCount = m_lineArray ? static_cast<uint32_t>(m_lines.size()) : 0;
    m_triangleCount = m_triangleArray ? static_cast<uint32_t>(m_triangles.size()) : 0;
}

void MyDbgRenderable::SetTransform(const D3DXMATRIX& m)
{
    // Only what End copied is there to move, and the sources may have grown
    // since.
    for (uint32_t i = 0; i < m_pointCount && i < m_points.size(); ++i)
        m_pointArray[i].p = transformed(m_points[i].p, m);
    // Both bounds are needed. If End copied 10 lines and 2 were added later, only the 10 in the
    // array are moved; writing 12 would run past its end.
    for (uint32_t i = 0; i < m_lineCount && i < m_lines.size(); ++i)
    {
        m_lineArray[i].p0 = transformed(m_lines[i].p0, m);
        m_lineArray[i].p1 = transformed(m_lines[i].p1, m);
    }
}
