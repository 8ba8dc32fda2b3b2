#pragma once
// Marks what the chat plug-in exports (for its tests); everything else is
// hidden.
#define TIKOCLML_API __attribute__((visibility("default")))
