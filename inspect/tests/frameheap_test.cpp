// A frame of the debug-drawing service makes no heap allocation once its
// buffers have grown: the clients' lines, boxes and route-list refills, the
// item's update and its draw. The global allocator is replaced here by one
// that counts; the null device's own allocations (it copies what it is
// asked to draw into its log) are measured on a bare draw of the same lines
// and taken off.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "inspecttest.h"
#include "visualroutelist.h"

namespace
{
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* Allocate(size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

// Allocations made by f.
template <class F> long Count(F&& f)
{
    g_allocations = 0;
    g_counting = true;
    f();
    g_counting = false;
    return g_allocations.load();
}
} // namespace

void* operator new(size_t size)
{
    return Allocate(size);
}
void* operator new[](size_t size)
{
    return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return Allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return Allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace
{
class FrameHeap : public inspecttest::SceneWindow
{
};
} // namespace

TEST_F(FrameHeap, AFrameAllocatesNothingAfterTheFirstFrames)
{
    InspectKitImp* kit = Kit();
    Update();
    IVisualRouteList* route = kit->CreateVisualRouteList();
    std::vector<D3DXVECTOR3> points;
    for (int i = 0; i < 32; ++i)
        points.push_back(D3DXVECTOR3(float(i), 0, float(i % 5)));
    InspectKit* service = InspectKit::GetInstance();
    ASSERT_EQ(service, static_cast<InspectKit*>(kit));

    // What the clients do in one frame: lines, boxes, the route refilled.
    auto submit = [&]
    {
        for (int i = 0; i < 2000; ++i)
            service->DrawLine(D3DXVECTOR3(float(i), 0, 0), D3DXVECTOR3(float(i), 1, 0), 0xFF00FF00u);
        for (int i = 0; i < 50; ++i)
            service->DrawBox(D3DXVECTOR3(0, 0, float(i)), D3DXVECTOR3(1, 1, float(i) + 1), 0xFFFF0000u);
        route->Clear();
        route->SetPoints(points.data(), uint32_t(points.size()), 1);
    };
    k3d::_LightList lights;
    for (int frame = 0; frame < 3; ++frame)
    {
        kit->OnUpdate(unsigned(frame));
        submit();
        kit->OnRender(engine(), 2, 0, lights);
        ClearLog();
    }

    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        EXPECT_EQ(Count([&] { kit->OnUpdate(unsigned(10 + frame)); }), 0);
        EXPECT_EQ(Count(submit), 0);
        // The buffer as the draw sends it, for the bare draw below.
        const int vertices = kit->get_LineVertexCount() + int(32 * 13 + 31) * 2;
        const long drawn = Count([&] { kit->OnRender(engine(), 2, 0, lights); });
        ClearLog();
        std::vector<InspectKitImp::LineVertex> copy(size_t(vertices), InspectKitImp::LineVertex{0, 0, 0, 0});
        const long bare =
            Count([&] { engine()->DrawPrimitiveUP(D3DPT_LINELIST, UINT(vertices / 2), copy.data(), 16); });
        ClearLog();
        EXPECT_EQ(drawn, bare) << "the device's own: " << bare;
    }
    route->Release();
}
