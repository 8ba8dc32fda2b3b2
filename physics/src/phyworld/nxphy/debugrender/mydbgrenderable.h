#pragma once
// The debug geometry of one shape: coloured points, lines and triangles (and
// labels, which are kept but never handed out), gathered once in the shape's
// own space. End fixes the arrays that drawing reads; SetTransform moves
// their points and lines to a pose, from the sources each time, so it can
// follow every new pose.
#include <cstdint>
#include <vector>

#include "d3dx9math.h"
#include "phyworld/phyalloc.h"

struct DbgPoint
{
    D3DXVECTOR3 p;
    uint32_t color;
};

struct DbgLine
{
    D3DXVECTOR3 p0, p1;
    uint32_t color;
};

struct DbgTriangle
{
    D3DXVECTOR3 p0, p1, p2;
    uint32_t color;
};

struct DbgLabel
{
    D3DXVECTOR3 p;
    char text[64];
};

class MyDbgRenderable
{
public:
    PHY_ALLOCATED

    MyDbgRenderable();
    MyDbgRenderable(const MyDbgRenderable&) = delete;
    MyDbgRenderable& operator=(const MyDbgRenderable&) = delete;

    virtual void AddRef();
    // Destroys the object when the count falls below 1.
    virtual int Release();
    virtual uint32_t GetPointCount() const;
    // Null while the count is 0.
    virtual const DbgPoint* GetPoints() const;
    virtual uint32_t GetLineCount() const;
    virtual const DbgLine* GetLines() const;
    virtual uint32_t GetTriangleCount() const;
    virtual const DbgTriangle* GetTriangles() const;
    // Labels are never handed out: 0 and null.
    virtual uint32_t GetLabelCount() const;
    virtual const DbgLabel* GetLabels() const;
    // Empties the sources and frees the arrays; End builds them anew.
    virtual void Clear();
    virtual void AddPoint(const D3DXVECTOR3& p, uint32_t color);
    virtual void AddLine(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, uint32_t color);
    virtual void AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                             uint32_t color);
    // The text is cut to 63 bytes; the colour is not kept.
    virtual void AddText(const D3DXVECTOR3& p, const char* text, uint32_t color);
    // A line from origin along the unit direction, length long.
    virtual void AddRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, float length, uint32_t unused,
                        uint32_t color);
    // Three rays along the first three elements of rows 0, 1 and 2 of axes.
    virtual void AddAxes(const D3DXVECTOR3& origin, const D3DXMATRIX& axes, const float lengths[3],
                         uint32_t unused, const uint32_t colors[3]);
    virtual void reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    virtual ~MyDbgRenderable();
    // Points and lines of the arrays become the sources times m (w dropped);
    // triangles and colours stay.
    virtual void SetTransform(const D3DXMATRIX& m);

    // Fixes the counts and copies the sources into the arrays.
    void End();

private:
    std::vector<DbgPoint> m_points;
    std::vector<DbgLine> m_lines;
    std::vector<DbgTriangle> m_triangles;
    std::vector<DbgLabel> m_labels;
    DbgPoint* m_pointArray = nullptr;
    DbgLine* m_lineArray = nullptr;
    DbgTriangle* m_triangleArray = nullptr;
    uint32_t m_pointCount = 0;
    uint32_t m_lineCount = 0;
    uint32_t m_triangleCount = 0;
    int m_refCount = 1;
};
