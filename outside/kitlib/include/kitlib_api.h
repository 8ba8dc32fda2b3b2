#pragma once
// Marks what the common library exports; everything else is hidden.
#define KITLIB_API __attribute__((visibility("default")))
