#pragma once
// Our triangle meshes as Bullet's: a btTriangleIndexVertexArray over the
// same vertex and index arrays (Bullet keeps no copy), a quantized
// btBvhTriangleMeshShape built over it, and a collision world holding the
// shape as one static object. Bullet's allocations can be counted, for the
// memory a BVH keeps.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btAlignedAllocator.h>

namespace bullet_peer
{
// Vertices three floats each, indices three per triangle; both must outlive
// the array.
inline std::unique_ptr<btTriangleIndexVertexArray> meshArray(const float* vertices, size_t vertexCount,
                                                             const uint32_t* indices, size_t triangleCount)
{
    return std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(triangleCount), reinterpret_cast<int*>(const_cast<uint32_t*>(indices)),
        static_cast<int>(3 * sizeof(uint32_t)), static_cast<int>(vertexCount), const_cast<float*>(vertices),
        static_cast<int>(3 * sizeof(float)));
}

// The quantized BVH over the array, built at once.
inline std::unique_ptr<btBvhTriangleMeshShape> bvhShape(btTriangleIndexVertexArray& array)
{
    return std::make_unique<btBvhTriangleMeshShape>(&array, true, true);
}

// A collision world whose one object is the shape, at the origin.
class StaticWorld
{
public:
    explicit StaticWorld(btCollisionShape* shape)
        : m_dispatcher(&m_config), m_world(&m_dispatcher, &m_broadphase, &m_config)
    {
        m_object.setCollisionShape(shape);
        m_object.getWorldTransform().setIdentity();
        m_world.addCollisionObject(&m_object);
        m_world.updateAabbs();
    }
    ~StaticWorld() { m_world.removeCollisionObject(&m_object); }
    StaticWorld(const StaticWorld&) = delete;
    StaticWorld& operator=(const StaticWorld&) = delete;

    btCollisionWorld& world() { return m_world; }

private:
    btDefaultCollisionConfiguration m_config;
    btCollisionDispatcher m_dispatcher;
    btDbvtBroadphase m_broadphase;
    btCollisionWorld m_world;
    btCollisionObject m_object;
};

// Counts the bytes Bullet holds through its aligned allocator. Installed
// once, before Bullet allocates anything, and kept: a block must be freed by
// the allocator that gave it.
class AllocationCounter
{
public:
    static void install()
    {
        btAlignedAllocSetCustom(&AllocationCounter::allocate, &AllocationCounter::release);
    }
    // Allocated minus freed since the installation.
    static int64_t bytes() { return live().load(); }

private:
    static std::atomic<int64_t>& live()
    {
        static std::atomic<int64_t> n{0};
        return n;
    }
    // The size is kept in front of the block, so a free knows it.
    static void* allocate(size_t size)
    {
        auto* block = static_cast<size_t*>(std::malloc(size + 16));
        if (!block)
            return nullptr;
        *block = size;
        live() += static_cast<int64_t>(size);
        return reinterpret_cast<char*>(block) + 16;
    }
    static void release(void* memory)
    {
        if (!memory)
            return;
        auto* block = reinterpret_cast<size_t*>(static_cast<char*>(memory) - 16);
        live() -= static_cast<int64_t>(*block);
        std::free(block);
    }
};
} // namespace bullet_peer
