#pragma once
// A null device looking down +z from (0, 0, -10) (a quarter turn of view,
// near plane 1, far 1000) with a render pipe of its own: where the
// render-able tests queue and cull.
#include <gtest/gtest.h>

#include <cmath>

#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "k3dtest.h"

namespace modeltest
{
class PipeScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(d.built);
        pipe = REF<k3d::_RenderPipe>(new k3d::_RenderPipe(&dev()));
        dev().set_RenderPipe(pipe);
        camera = k3d::_HlpCreateCamera(&dev());
        projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&dev()));
        camera->SetPosLookAtUp({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1);
        projection->MakePerspective(float(M_PI / 2), 800, 600, 1, 1000);
        dev().set_Camera(camera);
        dev().set_EyeProject(projection);
    }
    void TearDown() override
    {
        pipe->Reset();
        dev().set_RenderPipe(nullptr);
        dev().set_Camera(nullptr);
        dev().set_EyeProject(nullptr);
    }
    k3d::_Device& dev() { return d.device(); }

    k3dtest::BuiltDevice d;
    REF<k3d::_RenderPipe> pipe;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projection;
};
} // namespace modeltest
