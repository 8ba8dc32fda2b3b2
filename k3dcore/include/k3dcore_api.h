#pragma once
// Marks what k3dcore exports; everything else in the library is hidden.
#define K3DCORE_API __attribute__((visibility("default")))
