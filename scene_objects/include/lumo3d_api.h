#pragma once
// Marks what the 3D script-object plug-in lumo3d exports to the libraries
// that link against it; everything else is hidden.
#define LUMO3D_API __attribute__((visibility("default")))
