// A library with no start entry, for the launcher's tests.
extern "C" __attribute__((visibility("default"))) int fake_empty_value() { return 7; }
