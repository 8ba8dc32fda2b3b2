#pragma once
// Marks what qfxgeometry2 exports; everything else in the library is hidden.
#define QFXGEOMETRY_API __attribute__((visibility("default")))
