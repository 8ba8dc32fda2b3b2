// The 3D plug-in's test window asks for the plug-in's texts; the plug-in
// linked here read them at its own start.
#include "lm3dstart.h"

void LoadPluginStrings() {}
