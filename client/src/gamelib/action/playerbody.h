#pragma once
// The player's own body item, published when the body learns it is the
// player's ("MyIsSelf"); the models ask it for the current area. Held by
// a counted reference until the run's end and answered only while it
// stands in the tree.
// Main thread only.
class Item;

namespace ksaction
{
void SetPlayerBody(Item* body);
// Null without one, or once it is deleted.
Item* PlayerBody();
} // namespace ksaction
