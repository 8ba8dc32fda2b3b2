#pragma once
// The camera objects the state machine reaches by script only: the body's
// camera manager "__cam" and the free camera mode it hands out as a handle
// of the native-object table. Shared by the camera methods and the lock and
// boss cameras of the network part.
class Item;
namespace VViewRig
{
class ICcFree;
}

namespace fsmcam
{
// The parent's camera manager ("__cam") as an item, or null.
Item* cameraManager(Item* parent);
// The free camera mode "GetModeIf"(0) names; null when the answer is 0 or
// no live mode's handle.
VViewRig::ICcFree* askMode(Item* cam);
// The free camera mode: asked once, and once more after the parent's
// "SetCam"(0, 1) made the free camera current.
VViewRig::ICcFree* cameraMode(Item* parent, Item* cam);
} // namespace fsmcam
