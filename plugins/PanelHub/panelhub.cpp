// The plug-in's start-up: when PanelHub is loaded the four prototypes are
// registered, in a fixed order, under the names scripts create them by.
#include "NetMsgMonitor/netmsgmonitor.h"
#include "RequestMonitor/requestmonitor.h"
#include "UIController/uicontroller.h"
#include "pluginclasses.h"
#include "treeuilayer.h"

namespace
{
const lumo2::PluginClass kClasses[] = {
    lumo2::pluginClass<UIController>("UIController"),
    lumo2::pluginClass<NetMsgMonitor>("NetMsgMonitor"),
    lumo2::pluginClass<RequestMonitor>("RequestMonitor"),
    lumo2::pluginClass<TreeUILayer>("TreeUILayer"),
};

const lumo2::PluginEntry libraryEntry(kClasses);
} // namespace
