#pragma once
// Marks what MotionKit2 exports; everything else in the plug-in is hidden.
#define MOTIONKIT_API __attribute__((visibility("default")))
