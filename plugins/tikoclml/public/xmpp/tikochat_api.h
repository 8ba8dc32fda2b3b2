#pragma once
// What the chat layer exports from tikoclml.lpl.
#define TIKOCHAT_API __attribute__((visibility("default")))
