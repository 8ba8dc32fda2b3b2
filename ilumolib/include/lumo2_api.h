#pragma once
// Marks what the runtime library lumo2 exports; everything else is hidden.
#define LUMO2_API __attribute__((visibility("default")))
