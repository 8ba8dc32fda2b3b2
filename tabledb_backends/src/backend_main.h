#pragma once
// RowStore's build texts and the publication of its interface objects.

// Printed at load and unload.
inline constexpr char kRowStoreBuildStamp[] = "Thu Feb 25 11:20:31 2010";
inline constexpr char kDocStoreBuildStamp[] = "Thu Feb 25 11:20:37 2010";
// Published with every interface of the back-ends.
inline constexpr char kBackEndInterfaceDate[] = "2010-2-25";

// Prints "reg_instance:%s %p\r\n" and publishes object under iname with a
// fresh, never-freed copy of kBackEndInterfaceDate.
void BackEndPublishInstance(const char* iname, void* object);
