#pragma once
// Marks what platform_win exports; everything else in the library is hidden.
#define PLATFORMWIN_API __attribute__((visibility("default")))
