// A plug-in for the loader's tests: its start-up code counts its loads.
namespace
{
int g_loads = 0;

const struct Start
{
    Start() { ++g_loads; }
} g_start;
} // namespace

extern "C" __attribute__((visibility("default"))) int lumo2TestPluginLoads()
{
    return g_loads;
}
