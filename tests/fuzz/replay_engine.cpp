// The engine fuzz target's entry point under its own name, for the regression replay.
#define LLVMFuzzerTestOneInput EngineFuzzOneInput
#include "tests/fuzz/engine_fuzz.cpp"
