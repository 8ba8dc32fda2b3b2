#pragma once
// What the library's start-up calls of its settings module.

namespace k3d
{
// The entry point's work on process attach: the library's instance handle,
// the settings file "K3DCore.ini" beside the program, the string resources.
void _K3DCoreAttach();
} // namespace k3d
