#pragma once
// Marks what platform_d3d9 exports; everything else in the library is hidden.
#define PLATFORMD3D9_API __attribute__((visibility("default")))
