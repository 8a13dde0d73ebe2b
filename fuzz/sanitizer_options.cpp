// The sanitizers' defaults for every fuzz target (ASAN_OPTIONS and
// UBSAN_OPTIONS in the environment still win). A report keeps the stack of
// the fault itself, but not those of where a buffer was allocated and
// freed: recording them costs a stack walk in every allocation, a third of
// the division's time a run, and it finds nothing more. To see them for a
// finding, run its reproducer with ASAN_OPTIONS=malloc_context_size=30.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "malloc_context_size=0"; }
