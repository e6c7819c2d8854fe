// A module with no class objects, for the module-search tests.
extern "C" __attribute__((visibility("default"))) int TestPlainAnswer() { return 42; }
