#pragma once
// Marks what OrvaneCore exports; everything else in the library is hidden.
#define ORVANECORE_API __attribute__((visibility("default")))
