// The sanitizer options of every test program that creates a browser page.

// Read by a sanitizer build at start (and ignored elsewhere): the browser engine frees some of
// its objects by a type other than their own, on every page it destroys.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
