#pragma once
// Marks what the controls plug-in Lumo2Ctrl exports; everything else is hidden.
#ifndef LUMO2CTRL_API
#define LUMO2CTRL_API __attribute__((visibility("default")))
#endif
