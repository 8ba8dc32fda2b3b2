#pragma once
// Marks what platform_dsound exports; everything else in the library is hidden.
#define PLATFORMDSOUND_API __attribute__((visibility("default")))
