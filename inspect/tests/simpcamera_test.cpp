// The simple editor camera on a scene's camera: which "seteditor" calls
// make, keep or replace the value and the editor, what the value loads
// from and gives back to the camera, and the whole flow on a tool page,
// by script and by keys through a dispatcher.
#include <gtest/gtest.h>

#include <cstring>

#include "Editor/datacontrol.h"
#include "Editor/gmldatadef.h"
#include "editobj/simpcamera.h"
#include "inspecttest.h"
#include "lm3dcamera.h"
#include "start.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"

namespace
{
// Fixture with a scene camera at a known place, a definition of two value types and a SimpCamera
// not yet wired to either. No update runs after cam is made, so the camera keeps (1, 2, 3) until a
// test writes to it or updates the window.
class EditorCamera : public inspecttest::SceneWindow
{
protected:
    void SetUp() override
    {
        SceneWindow::SetUp();
        // Registers the class names, without which "seteditor" could not make a "baseeditor" by
        // name.
        InspectKitStart(&script::ScrivoObject::addClass);
        camera = scene->get_Camera();
        ASSERT_NE(camera, nullptr);
        camera->set_Pos(D3DXVECTOR3(1, 2, 3));
        camera->set_Dir(D3DXVECTOR3(0, 0, 1));
        def = new GmlDataDef();
        def->setParent(window.get(), nullptr);
        made.push_back(def);
        // The type's name comes first, then pairs of member name and member type. "Small" has a
        // single float, for the case of a value that cannot fill a vector.
        def->AddData({"Vec3", "x", "float", "y", "float", "z", "float"});
        def->AddData({"Small", "x", "float"});
        cam = new SimpCamera();
        cam->setParent(window.get(), nullptr);
        made.push_back(cam);
    }
    void TearDown() override
    {
        // The names the page tests give in their markup. Those items are not in made, so they are
        // deleted here by name while the window still exists.
        if (window)
            for (const char* name : {"dd", "sc", "keys"})
                if (Item* i = window->find(name, 5))
                    i->del();
        SceneWindow::TearDown();
    }
    script::CFUNRESULT Call(const char* name, const script::ARGS& args)
    {
        return cam->script_callfunc(script::idOf(name), args, nullptr);
    }
    void SetEditor(const char* name, const char* type, const char* editor)
    {
        // The order is value name, value type, editor class. The call answers OK even for a class
        // that does not exist, so tests must look at get_Editor to learn whether an editor was
        // made.
        script::ARGS a;
        a.add(name);
        a.add(type);
        a.add(editor);
        EXPECT_EQ(Call("seteditor", a).state(), script::CFUNRESULT::OK);
    }
    void Wire()
    {
        Call("setcam", script::ARGS(camera));
        // The script argument takes the definition as an Item, while the getter returns its
        // DataDefine side, hence the two different casts.
        Call("setdatadef", script::ARGS(static_cast<Item*>(def)));
        ASSERT_EQ(cam->get_Camera(), camera);
        ASSERT_EQ(cam->get_DataDefine(), static_cast<DataDefine*>(def));
    }
    static void ExpectAt(const K3Vector3& v, float x, float y, float z)
    {
        EXPECT_FLOAT_EQ(v.x, x);
        EXPECT_FLOAT_EQ(v.y, y);
        EXPECT_FLOAT_EQ(v.z, z);
    }
    static D3DXVECTOR3 Vec(const INodeData* v)
    {
        float f[3];
        v->GetVec3(f);
        return D3DXVECTOR3(f[0], f[1], f[2]);
    }

    LM3D_Camera* camera = nullptr;
    GmlDataDef* def = nullptr;
    SimpCamera* cam = nullptr;
};
} // namespace

TEST_F(EditorCamera, PosMakesTheValueAndEditorLoadedFromTheCameraAndWritesMoveIt)
{
    Wire();
    // "dir" first: registered, nothing edited (editing starts on "pos").
    SetEditor("dir", "Vec3", "baseeditor");
    ASSERT_EQ(cam->get_EditVars().size(), 1u);
    EXPECT_EQ(cam->get_Data(), nullptr);
    EXPECT_EQ(cam->get_Editor(), nullptr);

    SetEditor("pos", "Vec3", "baseeditor");
    INodeData* value = cam->get_Data();
    IDataControl* editor = cam->get_Editor();
    ASSERT_NE(value, nullptr);
    ASSERT_NE(editor, nullptr);
    EXPECT_STREQ(value->GetName(), "pos");
    // The owner is what carries a write on to the camera, so a value without it would change
    // alone.
    EXPECT_EQ(value->GetOwner(), static_cast<IEditableObj*>(cam));
    EXPECT_EQ(editor->getParent(), cam);
    EXPECT_EQ(editor->get_Data(), value);
    EXPECT_TRUE(editor->get_Enabled());
    const D3DXVECTOR3 loaded = Vec(value);
    EXPECT_EQ(loaded, D3DXVECTOR3(1, 2, 3));

    // The editor's script writes x: the camera moves inside the call.
    editor->scripttxt("setdata(\"x\", 7.5);", "editor.gml");
    // The whole vector goes to the camera, so y and z stay 2 and 3 because they were loaded first;
    // from an unloaded value they would become 0.
    ExpectAt(camera->get_Pos(), 7.5f, 2, 3);
    ExpectAt(camera->get_Dir(), 0, 0, 1);
}

TEST_F(EditorCamera, AnotherEditorClassReplacesTheEditorAndTheSameClassEnablesItAgain)
{
    // The editor class counts how often its init function runs, which tells an editor enabled
    // again from one newly made.
    window->scripttxt("class countingeditor baseeditor { var inits = 0; initfunc(\"counted\");"
                      " function counted() { inits = inits + 1; } }",
                      "classes.gml");
    Wire();
    SetEditor("pos", "Vec3", "baseeditor");
    // Holds a reference, so the first editor can still be examined after it has been replaced.
    script::VREFT<IDataControl> first(cam->get_Editor());
    INodeData* value = cam->get_Data();
    ASSERT_TRUE(first && value);

    SetEditor("pos", "Vec3", "countingeditor");
    IDataControl* second = cam->get_Editor();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.get());
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_EQ(first->get_Data(), nullptr);
    // The value outlives its editor: the new one edits the same object, and the entry for "pos" is
    // changed, not added to.
    EXPECT_EQ(cam->get_Data(), value);
    EXPECT_EQ(second->get_Data(), value);
    EXPECT_EQ(cam->get_EditVars().size(), 1u);
    EXPECT_EQ(cam->get_EditVars()[0].editorClass, "countingeditor");
    ASSERT_NE(second->getOwnVar("inits"), nullptr);
    EXPECT_EQ(second->getOwnVar("inits")->to_long(), 1);

    SetEditor("pos", "Vec3", "countingeditor");
    EXPECT_EQ(cam->get_Editor(), second);
    // The same object with a count of 2: naming the same class runs the init function again on the
    // existing editor.
    EXPECT_EQ(second->getOwnVar("inits")->to_long(), 2);
    EXPECT_FALSE(second->isDestroyed());

    // A class that is no data control leaves no editor and no stray child.
    SetEditor("pos", "Vec3", "Item");
    EXPECT_EQ(cam->get_Editor(), nullptr);
    EXPECT_TRUE(second->isDestroyed());
    SetEditor("pos", "Vec3", "nosuchclass");
    EXPECT_EQ(cam->get_Editor(), nullptr);
    EXPECT_EQ(cam->get_Data(), value);
}

TEST_F(EditorCamera, WithoutACameraTheValueAndEditorAreMadeAndNothingIsLoaded)
{
    Call("setdatadef", script::ARGS(static_cast<Item*>(def)));
    SetEditor("pos", "Vec3", "baseeditor");
    ASSERT_NE(cam->get_Data(), nullptr);
    ASSERT_NE(cam->get_Editor(), nullptr);
    EXPECT_EQ(Vec(cam->get_Data()), D3DXVECTOR3(0, 0, 0));
    ExpectAt(camera->get_Pos(), 1, 2, 3);
    // A write reaches no camera.
    cam->get_Editor()->SetData("y", 0, 9.0);
    ExpectAt(camera->get_Pos(), 1, 2, 3);
    // Wrong types store null.
    Call("setcam", script::ARGS(static_cast<Item*>(def)));
    EXPECT_EQ(cam->get_Camera(), nullptr);
    Call("setdatadef", script::ARGS(camera));
    // A definition was set at the start of this test, so null shows that a wrong argument clears
    // the old one and is not merely ignored.
    EXPECT_EQ(cam->get_DataDefine(), nullptr);
    Call("setdatadef", script::ARGS(5L));
    EXPECT_EQ(cam->get_DataDefine(), nullptr);
}

TEST_F(EditorCamera, OnlyValuesNamedPosOrDirOfThreeFloatsMoveTheCamera)
{
    Wire();
    const struct
    {
        const char* name;
        const char* type;
        bool moves;
    } cases[] = {{"pos", "Vec3", true},
                 {"dir", "Vec3", true},
                 {"other", "Vec3", false},
                 {"Pos", "Vec3", false},
                 {"pos", "Small", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + c.type);
        // Reset for each case, so a move made by one cannot pass for a move of the next.
        camera->set_Pos(D3DXVECTOR3(1, 2, 3));
        camera->set_Dir(D3DXVECTOR3(0, 0, 1));
        auto v = def->NewData(c.type);
        ASSERT_NE(v, nullptr);
        v->SetName(c.name);
        // Name and owner must be in place before the write, since the write reports to the owner,
        // which chooses position or direction by the name.
        v->SetOwner(cam);
        if (auto x = v->GetMember("x"))
            x->SetFloat(0.5f);
        const bool dir = std::strcmp(c.name, "dir") == 0;
        // The new value's y and z are 0, so writing x gives (0.5, 0, 0) as the position. As a
        // direction the same vector is normalised to (1, 0, 0). Names differ by case, so "Pos"
        // moves nothing.
        ExpectAt(camera->get_Pos(), c.moves && !dir ? 0.5f : 1, c.moves && !dir ? 0 : 2,
                 c.moves && !dir ? 0 : 3);
        // A direction is kept normalised.
        if (c.moves && dir)
            ExpectAt(camera->get_Dir(), 1, 0, 0);
        else
            ExpectAt(camera->get_Dir(), 0, 0, 1);
    }
    // Loading writes the camera's state into the value.
    auto d = def->NewData("Vec3");
    d->SetName("dir");
    // With true the copy runs from camera to value, and the name set above selects the direction.
    cam->SyncData(true, d.get());
    EXPECT_EQ(Vec(d.get()), D3DXVECTOR3(0, 0, 1));
}

TEST_F(EditorCamera, ACameraSetBeforeCreationStartsAtTheEditorsPlace)
{
    auto* fresh = new SimpCamera();
    fresh->setParent(window.get(), nullptr);
    made.push_back(fresh);
    fresh->SetCamera(camera);
    fresh->OnCreat();
    window->update();
    ExpectAt(camera->get_Pos(), 0, 3, -11);
    // Without one, creation moves nothing.
    camera->set_Pos(D3DXVECTOR3(4, 4, 4));
    auto* bare = new SimpCamera();
    bare->setParent(window.get(), nullptr);
    made.push_back(bare);
    bare->OnCreat();
    window->update();
    // The first SimpCamera still holds this camera, so the unchanged position also shows that its
    // starting place is not applied again by a later update.
    ExpectAt(camera->get_Pos(), 4, 4, 4);
}

TEST_F(EditorCamera, AToolPageEditsTheCameraByScriptAndByKeys)
{
    scene->setName("s");
    window->scripttxt("<DataDefine name=dd AddData(Vec3,x,float,y,float,z,float)/>"
                      "<InputEventDisp name=keys/>"
                      "<simpcam name=sc/>",
                      "tools.lml");
    // The init function links the editor to the dispatcher, so the class needs the "keys" item to
    // exist already. Key 39 is VK_RIGHT. The camera and the definition are set before "seteditor",
    // which makes the value from one and loads it from the other.
    window->scripttxt(
        "class keyeditor baseeditor {"
        "  initfunc(\"hook\");"
        "  function hook() { linkinputevt(window.find(\"keys\", 5)); }"
        "  function onkeyevent(t, k) { if (t == 2 && k == 39) setdata(\"x\", getdata(\"x\") + 1); }"
        "}"
        "var sc = find(\"sc\", 5);"
        "sc.setcam(find(\"s\", 5).camera);"
        "sc.setdatadef(find(\"dd\", 5));"
        "sc.seteditor(\"pos\", \"Vec3\", \"keyeditor\");",
        "tools.gml");
    auto* sc = dynamic_cast<SimpCamera*>(window->find("sc", 5));
    ASSERT_NE(sc, nullptr);
    ASSERT_EQ(sc->get_Camera(), camera);
    IDataControl* editor = sc->get_Editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->get_Dispatcher(), nullptr);
    EXPECT_EQ(editor->get_Dispatcher(), window->find("keys", 5));

    // The value was loaded when the editor came.
    float x = 0;
    editor->get_Data()->GetMember("x")->GetFloat(x);
    EXPECT_EQ(x, 1.0f);

    // The items' first update creates the editor camera: the camera starts
    // at the editor's place, and the value with it.
    window->update();
    ExpectAt(camera->get_Pos(), 0, 3, -11);
    // The right arrow pressed: one step along x in the frame it is seen.
    platform_win::InjectKey(VK_RIGHT, true);
    MSG m;
    // The injected key arrives as a window message, so the queue is emptied before the update that
    // is to see it.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    window->update();
    // The step starts from the value's new x of 0. Had the value kept the (1, 2, 3) loaded
    // earlier, the camera would now be at (2, 2, 3).
    ExpectAt(camera->get_Pos(), 1, 3, -11);
    window->update();
    // The key is still held, yet a second update adds no step: the press counts once.
    ExpectAt(camera->get_Pos(), 1, 3, -11);
    platform_win::InjectKey(VK_RIGHT, false);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    window->update();
    // The release reaches the editor's handler without a step, and no key stays down for later
    // tests.
    ExpectAt(camera->get_Pos(), 1, 3, -11);
}

TEST_F(EditorCamera, APageWiresTheCameraToABaseEditorWhoseScriptMovesIt)
{
    scene->setName("s");
    window->scripttxt("<DataDefine name=dd AddData(Vec3,x,float,y,float,z,float)/><simpcam name=sc/>",
                      "tools.lml");
    window->scripttxt("var sc = find(\"sc\", 5);"
                      "sc.setcam(find(\"s\", 5).camera);"
                      "sc.setdatadef(find(\"dd\", 5));"
                      "sc.seteditor(\"pos\", \"Vec3\", \"baseeditor\");",
                      "tools.gml");
    auto* sc = dynamic_cast<SimpCamera*>(window->find("sc", 5));
    ASSERT_NE(sc, nullptr);
    IDataControl* editor = sc->get_Editor();
    ASSERT_NE(editor, nullptr);
    // Compares the exact type: "baseeditor" makes a plain IDataControl, not a class derived from
    // it.
    EXPECT_EQ(typeid(*editor), typeid(IDataControl));
    editor->scripttxt("setdata(\"x\", getdata(\"x\") - 6);", "editor.gml");
    // No update has run, so the camera is still where SetUp put it, and 1 - 6 gives -5 with y and
    // z unchanged.
    ExpectAt(camera->get_Pos(), -5, 2, 3);
}
