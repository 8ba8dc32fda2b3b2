// The host of the test programs' precompiled gtest header: built with their
// flags, never run.
int main() { return 0; }
