#pragma once
// The reader-writer lock over the collision world as the worker threads see
// it: the map's meshes and actors and the body registry. The scene queries
// that may run on a worker (the "Physics" object's castRay and overlapsBox)
// hold it shared; the world's step, loading a map and changes of the body
// registry hold it exclusively. The exclusive side may be taken again on the
// thread that holds it (a map replaced during loading deletes bodies, which
// leave the registry).
#include <shared_mutex>

class WorldLock
{
public:
    class Exclusive
    {
    public:
        Exclusive();
        ~Exclusive();
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;
    };
    class Shared
    {
    public:
        Shared();
        ~Shared();
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;

    private:
        bool m_locked;
    };
};
