// A plug-in file ("registry_plugin.lpl") that publishes nothing.
extern "C" __attribute__((visibility("default"))) int registry_plugin_marker()
{
    return 42;
}
