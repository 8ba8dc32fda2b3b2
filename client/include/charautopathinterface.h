#pragma once
// What a map scene asks of the auto-walk item ("CharAutoPath") that walks
// the player on its navigation mesh. Items answer it through
// QueryInterface("CharAutoPath"), the object found being this interface.
#include "k3vector.h"

namespace PathEngine
{
class _Mesh;
}

class CharAutoPathInterface
{
public:
    // Whether the mesh has ground under the area-relative point (x, z) and
    // the state machine's state allows a walk; asking starts nothing.
    virtual bool CanAutoPathTo(PathEngine::_Mesh* mesh, const K3Vector2& point) = 0;
    // Starts a walk between two area-relative points; the arrival script is
    // named by `name` (may be empty). 1 when the walk starts, else 0.
    virtual int SetStartEnd(const K3Vector3& start, const K3Vector3& end, const char* name) = 0;

protected:
    ~CharAutoPathInterface() = default;
};
