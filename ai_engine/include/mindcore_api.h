#pragma once
// Marks what MindCore exports; everything else in the library is hidden.
#define MINDCORE_API __attribute__((visibility("default")))
