// One header, PROBE_HEADER: a target that links the header's library
// compiles this; one that may not use that library must fail to find it.
#include PROBE_HEADER
