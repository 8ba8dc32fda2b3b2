// Stands in for the physics plug-in: its export answers a manager of its own.
namespace
{
int g_manager;
} // namespace

extern "C" __attribute__((visibility("default"))) void* GetPhyMgr()
{
    return &g_manager;
}
