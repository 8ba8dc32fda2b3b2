#pragma once
// Marks what the runtime extension lumo2ex exports; everything else is hidden.
#define LUMO2EX_API __attribute__((visibility("default")))
