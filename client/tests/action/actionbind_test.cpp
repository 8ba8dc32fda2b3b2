// The bone tools and camera binding methods of a character's model, called
// as scripts call them: the binding point made by the first offset, the
// camera methods failing without it, the two paths steered, the path index
// read from a number, the pitch and rotate frame stepping of "SetCamPathV"
// within its bounds, the camera path file through "LoadCameraCA", and the
// bone methods' argument rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "actionfixture.h"
#include "bindingpoint.h"
#include "matrixobject.h"
#include "scriptvalue.h"

namespace
{
using actionfixture::ActionTree;

// An argument list of numbers, texts and objects as given.
template <class... T> script::ARGS A(T... values)
{
    // The comma fold adds the values from left to right, so the script method sees them in the
    // order written. The C++ type is kept, which is why callers write 1L for a whole number and
    // 1.0 for a fraction.
    script::ARGS a;
    (a.add(values), ...);
    return a;
}

class ActionBinding : public ActionTree
{
protected:
    void SetUp() override
    {
        // The clock is faked before the character is made, so times the model takes while it is
        // created already lie on the fake clock at 200000.
        ActionTree::SetUp();
        clock = std::make_unique<actionfixture::FakeClock>(200000);
        c = character();
    }
    void TearDown() override
    {
        clock.reset();
        ActionTree::TearDown();
    }
    bool ok(const char* method, const script::ARGS& args = script::ARGS())
    {
        return !call(c.action, method, args).isError();
    }
    // Null until an offset method has made the binding point. It is read from the model at each
    // use, so a replaced point would show as a different address.
    BindingPoint* point() { return dynamic_cast<BindingPoint*>(c.action->m_pBindingPoint.get()); }

    std::unique_ptr<actionfixture::FakeClock> clock;
    Character c;
};

TEST_F(ActionBinding, TheCameraMethodsFailUntilAnOffsetMakesTheBindingPoint)
{
    for (const char* method : {"SetLoop", "SetPathIndex", "ResetBindingP", "SetBindCamerMode", "GetFixMatrix",
                               "GetFocusMatrix", "SetShootGap", "Resize", "CamResize", "SetCamPathV"})
    {
        // Six numbers are more than these tests pass to any of the methods elsewhere, so the error
        // comes from the lack of a binding point and not from a short list.
        script::ARGS args;
        for (int i = 0; i < 6; ++i)
            args.add(1L);
        EXPECT_TRUE(call(c.action, method, args).isError()) << method;
    }
    EXPECT_EQ(c.action->GetFixPos(), K3Vector3(0, 0, 0));
    EXPECT_TRUE(ok("SetFocusOffset", A(0.0, 0.0, 2.0)));
    ASSERT_NE(point(), nullptr);
    EXPECT_EQ(point()->getParent(), c.action) << "a child of the model";
    EXPECT_EQ(point()->BoundModel(), c.action);
    BindingPoint* first = point();
    EXPECT_TRUE(ok("SetFixOffset", A(0.0, 1.0, 0.0)));
    EXPECT_EQ(point(), first) << "one binding point";
    EXPECT_TRUE(call(c.action, "SetFixOffset", A(0.0, 1.0)).isError()) << "too few arguments";

    // With the model at (5, 0, 5) and not turned, the fix offset (0, 1, 0) gives (5, 1, 5) and the
    // focus offset (0, 0, 2) gives z = 5 + 2 = 7. No frame runs in this test, so
    // UpdateBindingPoint is called by hand.
    c.action->set_Pos(K3Vector3(5, 0, 5));
    c.action->UpdateBindingPoint();
    const K3Vector3 fix = c.action->GetFixPos(), focus = c.action->GetFocusPos();
    EXPECT_NEAR(fix.y, 1.0f, 1e-5);
    EXPECT_NEAR(fix.x, 5.0f, 1e-5);
    EXPECT_NEAR(focus.z, 7.0f, 1e-5);

    const script::CFUNRESULT fixMatrix = call(c.action, "GetFixMatrix");
    ASSERT_TRUE(fixMatrix.value());
    EXPECT_EQ(dynamic_cast<CamMatrix*>(fixMatrix.value().get()), point()->GetFixMatrix());
    const script::CFUNRESULT focusMatrix = call(c.action, "GetFocusMatrix");
    EXPECT_EQ(dynamic_cast<CamMatrix*>(focusMatrix.value().get()), point()->GetFocusMatrix())
        << "the camera focus matrix, not the role's";
}

TEST_F(ActionBinding, PathsAreRegisteredChosenByANumbersLow16BitsAndKicked)
{
    ASSERT_TRUE(ok("SetFixOffset", A(0.0, 0.0, 0.0)));
    // Each key gets one point, at (key, 0, 0) with 1000 as its duration, in both the role and the
    // camera set. The x read back later therefore tells which path is current.
    for (long key = 0; key < 4; ++key)
    {
        script::ARGS point;
        point.add(key);
        point.add(double(key));
        point.add(0.0);
        point.add(0.0);
        point.add(1000L);
        EXPECT_TRUE(ok("RegPositionParam", point));
        EXPECT_TRUE(ok("RegCamPositionParam", point));
    }
    EXPECT_EQ(point()->RolePath().PathCount(), 4u);
    ASSERT_TRUE(ok("SetBindCamerMode", A(1L)));
    // The number is cut to a whole one, its low 16 bits are taken, and the result is held to the
    // path count. So 3.9 gives 3, 65539 = 65536 + 3 gives 3, -0.5 gives 0, and -1 becomes 65535
    // and ends at 4. Index 4, one past the last path, is accepted and not pulled back to 3.
    struct Case
    {
        double index;
        uint16_t path;
    } cases[] = {{3.9, 3}, {1.0, 1}, {65539.0, 3}, {-0.5, 0}, {4.0, 4}, {5.0, 4}, {-1.0, 4}};
    for (const Case& k : cases)
    {
        EXPECT_TRUE(ok("SetPathIndex", A(k.index)));
        EXPECT_EQ(point()->RolePath().CurrentPath(), k.path) << k.index;
    }
    EXPECT_TRUE(ok("SetCamPathIndex", A(2.0)));
    EXPECT_EQ(point()->CameraPathPosition(), K3Vector3(2, 0, 0)) << "sampled at once";

    // A shot kicks the camera focus only, within the critical bounds.
    script::ARGS limits;
    for (double v : {0.5, 0.5, 0.5, -0.5, -0.5, -0.5})
        limits.add(v);
    EXPECT_TRUE(ok("SetShootCritical", limits));
    EXPECT_TRUE(ok("SetCamInter", A(0.0, 0.0, 0.0)));
    EXPECT_TRUE(ok("SetShootGap", A(0.0, 2.0, 0.0)));
    EXPECT_TRUE(ok("SetPathIndex", A(0.0)));
    c.action->UpdateBindingPoint();
    // The kick of 2 in y is held to the upper bound 0.5. In these matrices _41 and _42 are the x
    // and y of the place, so the camera shows 2 from its path and 0.5 from the kick, while the
    // role, set back to path 0, shows 0 in both.
    EXPECT_NEAR(point()->GetFocusMatrix()->_42, 0.5f, 1e-5);
    EXPECT_NEAR(point()->GetFocusMatrix()->_41, 2.0f, 1e-5) << "camera path 2";
    EXPECT_NEAR(point()->RoleFocusMatrix()->_42, 0.0f, 1e-5);
    EXPECT_NEAR(point()->RoleFocusMatrix()->_41, 0.0f, 1e-5) << "role path 0";

    // First the path, then the loop flag. The call also makes that path the current one, as the
    // next check shows.
    EXPECT_TRUE(ok("SetLoop", A(2L, 0L)));
    EXPECT_EQ(point()->RolePath().CurrentPath(), 2);
    EXPECT_EQ((*point()->RolePath().Path(2))[0].loop, 0);
    EXPECT_TRUE(ok("Resize"));
    EXPECT_FALSE(point()->RolePath().IsActive());
    EXPECT_TRUE(point()->CameraPath().IsActive());
    EXPECT_TRUE(ok("CamResize"));
    EXPECT_FALSE(point()->CameraPath().IsActive());
}

TEST_F(ActionBinding, CamPathVStepsThePitchesAndTheRotateFrameWithinTheFrames)
{
    ASSERT_TRUE(ok("SetFixOffset", A(0.0, 0.0, 0.0)));
    ASSERT_TRUE(ok("SetBindCamerMode", A(1L)));
    EXPECT_TRUE(call(c.action, "SetCamPathV", A(0.5)).isError()) << "below 1 in size: refused";
    EXPECT_EQ(point()->RolePath().Pitch(), 0.0f);

    // Ten rotate frames recorded.
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE(ok("AddRotateBone", A(7L, "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1")));
        ASSERT_TRUE(ok("AddRotateFrame"));
    }
    ASSERT_TRUE(ok("ResetBone"));
    // The index stands at 35 although ten frames exist, so the first step below already lies past
    // the end.
    EXPECT_EQ(c.action->m_nRotateIndex, 35);
    EXPECT_EQ(c.action->m_nRotateCount, 10);

    clock->advance(10);
    // An argument of -1 moves the accumulator by +0.5. The index is the accumulator plus 35, cut
    // to a whole number: 0.5 + 35 gives 35, beyond the last frame 9, so the index is held at 9 and
    // the accumulator goes back to 0.
    EXPECT_TRUE(ok("SetCamPathV", A(-1.0)));
    // +3 as the speed, 10 ms after the paths started.
    EXPECT_NEAR(point()->RolePath().Pitch(), 0.017453292f / 10 * 3, 1e-7);
    EXPECT_NEAR(point()->CameraPath().Pitch(), 0.017453292f / 10 * 3, 1e-7);
    EXPECT_EQ(c.action->m_nRotateIndex, 9) << "past the last frame: held at 9";
    EXPECT_FLOAT_EQ(c.action->m_fRotateAccum, 0.0f) << "the step is taken back";

    // From near the first frame downward: held at 0 with the step taken back.
    c.action->m_fRotateAccum = -35.0f;
    clock->advance(10);
    // -35 - 0.5 = -35.5, and adding 35 leaves -0.5, which is cut toward zero to frame 0. That is
    // within the frames, so this step is kept.
    EXPECT_TRUE(ok("SetCamPathV", A(1.0)));
    EXPECT_EQ(c.action->m_nRotateIndex, 0) << "-35.5 + 35 truncates to 0";
    EXPECT_FLOAT_EQ(c.action->m_fRotateAccum, -35.5f);
    // Now -36 + 35 = -1 lies below the first frame, so the index is held at 0 and the accumulator
    // returns to -35.5.
    clock->advance(10);
    EXPECT_TRUE(ok("SetCamPathV", A(1.0)));
    EXPECT_EQ(c.action->m_nRotateIndex, 0);
    EXPECT_FLOAT_EQ(c.action->m_fRotateAccum, -35.5f) << "kept where it was";
    EXPECT_TRUE(ok("SetBoneFSpeed", A(2.0)));
    EXPECT_FLOAT_EQ(c.action->m_fBoneFSpeed, 2.0f);
}

TEST_F(ActionBinding, RotateFramePitchesAndPitchBoundsReachBothPaths)
{
    ASSERT_TRUE(ok("SetFixOffset", A(0.0, 0.0, 0.0)));
    EXPECT_TRUE(ok("SetRotateFrame", A(3L, 0.0)));
    EXPECT_EQ(point()->RolePath().GetRotation().y, 0.0f) << "pitch 0 leaves them";
    EXPECT_EQ(point()->CameraPath().GetRotation().y, 0.0f);
    EXPECT_TRUE(ok("SetRotateFrame", A(3L, 0.7)));
    EXPECT_FLOAT_EQ(point()->RolePath().GetRotation().y, 0.7f);
    EXPECT_FLOAT_EQ(point()->CameraPath().GetRotation().y, 0.7f);
    EXPECT_FLOAT_EQ(c.action->BindingPointPitch(), 0.7f);

    ASSERT_TRUE(ok("SetBindCamerModeCAM", A(1L)));
    EXPECT_FALSE(point()->RolePath().IsActive());
    clock->advance(1);
    // The arguments are the upper bound, the lower bound and the speed. A speed of 100 overshoots
    // 0.01 within the single millisecond, so the pitch ends exactly on the bound.
    EXPECT_TRUE(ok("SetCameraPitch", A(0.01, -0.01, 100.0)));
    EXPECT_FLOAT_EQ(point()->CameraPath().Pitch(), 0.01f) << "held to the upper bound";
    EXPECT_EQ(point()->RolePath().Pitch(), 0.0f) << "inactive: unchanged";
    clock->advance(1);
    // The lower bound differs from the -0.01 of the call before, so the result shows that the
    // bounds come with the call itself.
    EXPECT_TRUE(ok("SetCameraPitchCAM", A(0.01, -0.02, -100.0)));
    EXPECT_FLOAT_EQ(point()->CameraPath().Pitch(), -0.02f);
    const script::CFUNRESULT gap = call(c.action, "GetRoleAngleGap", A(2.5));
    ASSERT_TRUE(gap.value());
    EXPECT_DOUBLE_EQ(gap.value()->to_double(), 3.5);
}

TEST_F(ActionBinding, LoadCameraCAReadsItsSecondArgument)
{
    ASSERT_TRUE(ok("SetFixOffset", A(0.0, 0.0, 0.0)));
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "ksc_bind_camera.cam";
    {
        FILE* f = std::fopen(file.string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The file is a 4-byte record count followed by records of nine 4-byte floats, 4 + 2 * 36
        // = 76 bytes here. Floats four to six of a record are the position, so the second record
        // becomes (1, 2, 3).
        const int32_t count = 2;
        std::fwrite(&count, 4, 1, f);
        for (int r = 0; r < 2; ++r)
        {
            const float rec[9] = {0, 0, 0, float(r), 2, 3, 0, 0, 0};
            std::fwrite(rec, sizeof rec, 1, f);
        }
        // Closing writes out the buffered bytes; the loader opens the file by name and could
        // otherwise find it short.
        std::fclose(f);
    }
    // A file name's number is 0: key 0, held 0 ms. The first argument is
    // not read.
    script::ARGS args;
    args.add(77L);
    args.add(file.string().c_str());
    EXPECT_TRUE(ok("LoadCameraCA", args));
    const std::vector<SimPoint>* path = point()->RolePath().Path(0);
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->size(), 2u);
    EXPECT_EQ((*path)[1].position, K3Vector3(1, 2, 3));
    EXPECT_EQ((*path)[1].duration, 0);
    EXPECT_EQ(point()->RolePath().Path(77), nullptr);
    EXPECT_EQ(point()->CameraPath().PathCount(), 0u);
    std::filesystem::remove(file);
}

TEST_F(ActionBinding, BoneMethodsCheckTheirArgumentsAndMatricesReadFromText)
{
    EXPECT_TRUE(call(c.action, "SetBoneRotate", A(7L, 0.1, 0.2, 0.3)).isError()) << "four arguments";
    EXPECT_TRUE(call(c.action, "ResetBoneControl", A(7L, 0L, 100L)).isError())
        << "a bone without a script rotation";
    EXPECT_TRUE(call(c.action, "GetBonePos", A("upper")).isError()) << "no selfcharacter";
    EXPECT_TRUE(call(c.action, "LinkBone", A(5L, "upper")).isError()) << "not a render-able";

    // Sixteen numbers, row by row. The 2 is the sixth and lands in _22; 4, 5 and 6 are the
    // thirteenth to fifteenth and land in _41 to _43.
    EXPECT_TRUE(ok("AddOriBoneMatrix", A(3L, "1,0,0,0,0,2,0,0,0,0,3,0,4,5,6,1")));
    ASSERT_EQ(c.action->m_refBoneMatrices.size(), 1u);
    EXPECT_EQ(c.action->m_refBoneMatrices[0].bone, 3);
    EXPECT_FLOAT_EQ(c.action->m_refBoneMatrices[0].matrix._22, 2.0f);
    EXPECT_FLOAT_EQ(c.action->m_refBoneMatrices[0].matrix._43, 6.0f);
    // A matrix object is accepted in place of the text. The cast makes A() deduce the base pointer
    // type, and m holds the object while the test uses it.
    script::VREFT<script::MatrixObject> m(new script::MatrixObject());
    m->get()._41 = 9;
    EXPECT_TRUE(ok("AddRotateBone", A(4L, static_cast<script::ScriptObject*>(m.get()))));
    ASSERT_EQ(c.action->m_rotateFrameInProgress.size(), 1u);
    EXPECT_FLOAT_EQ(c.action->m_rotateFrameInProgress[0].matrix._41, 9.0f);
    EXPECT_TRUE(ok("AddRotateFrame"));
    EXPECT_TRUE(c.action->m_rotateFrameInProgress.empty());
    ASSERT_EQ(c.action->m_rotateFrames.size(), 1u);

    // After the deferral point: while the model waits for its parts, the
    // call is queued and answers CFUN_OK, wrong arguments and all.
    c.action->m_nShowByParts = 1;
    // The queue is compared with its length before the calls, so the test does not depend on what
    // else may wait in it.
    const size_t queued = c.action->DeferredCount();
    EXPECT_FALSE(call(c.action, "SetBoneRotate", A(7L)).isError());
    EXPECT_EQ(c.action->DeferredCount(), queued + 1);
    EXPECT_TRUE(ok("SetFixOffset", A(0.0, 0.0, 0.0))) << "before the point: runs at once";
    EXPECT_EQ(c.action->DeferredCount(), queued + 1);
    c.action->m_nShowByParts = 0;
}
} // namespace

namespace
{
// The statement of a traced "TestActAngle" line, without the page's path
// to the model.
std::string statementOf(const std::string& line)
{
    // The page's path has to go because the tests run the statement in the model itself. A line
    // without this prefix gives an empty text.
    const std::string prefix = "parent.a.b.bodyact.";
    const size_t at = line.find(prefix);
    if (at == std::string::npos)
        return "";
    std::string s = line.substr(at + prefix.size());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

class ActionBoneLines : public ActionTree
{
};

TEST_F(ActionBoneLines, TestActAngleWritesLinesThatRebuildTheSameMatrices)
{
    Character c = built(1);
    ASSERT_TRUE(c.action->HasModel());
    const K3Matrix4* upper = c.action->get_CurBoneMatrix(1);
    const K3Matrix4* lower = c.action->get_CurBoneMatrix(0);
    ASSERT_TRUE(upper && lower);
    D3DXMATRIX inverse, local;
    // Bone 1 hangs on bone 0, so its matrix relative to its parent is upper * inverse(lower). That
    // is what the traced line is expected to hold.
    D3DXMatrixInverse(&inverse, nullptr, lower);
    D3DXMatrixMultiply(&local, upper, &inverse);

    actionfixture::clearTraces();
    ASSERT_FALSE(call(c.action, "TestActAngle", A(1L, 0L, 0L, 1.0)).isError());
    std::vector<std::string> lines = actionfixture::tracesWith("AddOriBoneMatrix(1,");
    ASSERT_EQ(lines.size(), 1u);
    const std::string first = statementOf(lines[0]);
    ASSERT_FALSE(first.empty());
    c.action->lml(first.c_str());
    ASSERT_EQ(c.action->m_refBoneMatrices.size(), 1u) << first;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&c.action->m_refBoneMatrices[0].matrix._11)[i], (&local._11)[i], 1e-5) << i;

    // With a base recorded the next line is the turn from it: none here.
    actionfixture::clearTraces();
    // The pose has not changed since the base was recorded, so the turn must be the identity
    // matrix.
    ASSERT_FALSE(call(c.action, "TestActAngle", A(1L, 0L, 0L, 1.0)).isError());
    lines = actionfixture::tracesWith("AddRotateBone(1,");
    ASSERT_EQ(lines.size(), 1u);
    c.action->lml(statementOf(lines[0]).c_str());
    ASSERT_EQ(c.action->m_rotateFrameInProgress.size(), 1u);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&c.action->m_rotateFrameInProgress[0].matrix._11)[i], (&K3Matrix4::IDENTITY._11)[i], 1e-5)
            << i;
    EXPECT_TRUE(call(c.action, "TestActAngle", A(1L, 0L, 0L)).isError()) << "three arguments";
}
} // namespace

namespace
{
class BuiltBones : public ActionTree
{
protected:
    void SetUp() override
    {
        ActionTree::SetUp();
        clock = std::make_unique<actionfixture::FakeClock>(200000);
    }
    void TearDown() override
    {
        clock.reset();
        ActionTree::TearDown();
    }
    std::unique_ptr<actionfixture::FakeClock> clock;
};
} // namespace

TEST_F(BuiltBones, GetBonePosAnswersTheBonesPlaceAndLinkBoneMakesAModelFollowIt)
{
    Character c = built(1);
    ASSERT_TRUE(c.action->HasModel());
    c.action->set_Pos(K3Vector3(2, 0, 3));
    frame(c.action);
    // GetBonePos fails without an item named "selfcharacter", so one is put under the character's
    // body first.
    auto* self = new Item();
    self->setName("selfcharacter");
    self->setParent(c.body, nullptr);

    const int upper = c.action->FindBoneByName("upper");
    ASSERT_GE(upper, 0);
    const K3Matrix4* m = c.action->get_CurBoneMatrix(upper);
    ASSERT_NE(m, nullptr);
    const script::CFUNRESULT r = call(c.action, "GetBonePos", A("upper"));
    ASSERT_FALSE(r.isError());
    ASSERT_TRUE(r.hasValue());
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(actionfixture::textOf(r.value()).c_str(), "%f,%f,%f", &x, &y, &z), 3)
        << actionfixture::textOf(r.value());
    EXPECT_NEAR(x, m->_41, 1e-4);
    EXPECT_NEAR(y, m->_42, 1e-4);
    EXPECT_NEAR(z, m->_43, 1e-4);
    // The model stands at (2, 0, 3) and the act files place "upper" at (0, 1, 0), which makes (2,
    // 1, 3).
    EXPECT_NEAR(x, 2.0f, 1e-4) << "the joint above the model's place";
    EXPECT_NEAR(y, 1.0f, 1e-4);
    EXPECT_NEAR(z, 3.0f, 1e-4);
    EXPECT_TRUE(call(c.action, "GetBonePos", A("tail")).isError()) << "no such bone";

    auto* follower = new LM3D_FModel();
    // The follower hangs beside the character, not under it, so it can take the bone's place
    // through the link alone. No frame runs between LinkBone and the checks: the world matrix must
    // be right at once.
    follower->setParent(parent.get(), nullptr);
    follower->OnCreat();
    EXPECT_FALSE(call(c.action, "LinkBone", A(static_cast<script::ScriptObject*>(follower), "upper")).isError());
    ASSERT_NE(follower->get_Link(), nullptr);
    const K3Matrix4& w = follower->get_WorldMatrix();
    EXPECT_NEAR(w._41, m->_41, 1e-4);
    EXPECT_NEAR(w._42, m->_42, 1e-4);
    EXPECT_NEAR(w._43, m->_43, 1e-4);
    EXPECT_TRUE(call(c.action, "LinkBone", A(static_cast<script::ScriptObject*>(follower))).isError())
        << "no bone name";
}
