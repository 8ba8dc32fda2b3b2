// A library named as the physics plug-in that has no GetPhyMgr export.
extern "C" __attribute__((visibility("default"))) int NotThePhysicsManager()
{
    return 1;
}
