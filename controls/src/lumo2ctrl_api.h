#pragma once
// Marks what the UI controls plug-in exports: its control classes, whole.
#define LUMO2CTRL_API __attribute__((visibility("default")))
