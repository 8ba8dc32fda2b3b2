#pragma once
// Marks what OrvaneSound exports; everything else in the library is hidden.
#define ORVANESOUND_API __attribute__((visibility("default")))
