#pragma once
// A null device looking down +z from (0, 0, -10) (a quarter turn of view,
// near plane 1, far 1000) with a render pipe of its own: where the
// render-able tests queue and cull. The view alone, for a device of the
// test's own, is SetPipeView.
#include <gtest/gtest.h>

#include <cmath>

#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "k3dtest.h"

namespace modeltest
{
// The scene's pipe, camera and projection made and set on the device.
inline void SetPipeView(k3d::_Device& device, REF<k3d::_RenderPipe>& pipe, REF<k3d::_Camera>& camera,
                        REF<k3d::_EyeProjInfo>& projection)
{
    pipe = REF<k3d::_RenderPipe>(new k3d::_RenderPipe(&device));
    device.set_RenderPipe(pipe);
    camera = k3d::_HlpCreateCamera(&device);
    projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&device));
    camera->SetPosLookAtUp({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1);
    projection->MakePerspective(float(M_PI / 2), 800, 600, 1, 1000);
    device.set_Camera(camera);
    device.set_EyeProject(projection);
}

// The pipe emptied and the view taken off the device.
inline void ClearPipeView(k3d::_Device& device, k3d::_RenderPipe& pipe)
{
    pipe.Reset();
    device.set_RenderPipe(nullptr);
    device.set_Camera(nullptr);
    device.set_EyeProject(nullptr);
}

class PipeScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(d.built);
        SetPipeView(dev(), pipe, camera, projection);
    }
    void TearDown() override { ClearPipeView(dev(), *pipe); }
    k3d::_Device& dev() { return d.device(); }

    k3dtest::BuiltDevice d;
    REF<k3d::_RenderPipe> pipe;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projection;
};
} // namespace modeltest
