#pragma once
// Marks what the script engine exports; everything else in it is hidden.
#define SCRIVO_API __attribute__((visibility("default")))
