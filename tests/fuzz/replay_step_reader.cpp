// The step reader fuzz target's entry point under its own name, for the regression replay.
#define LLVMFuzzerTestOneInput StepReaderFuzzOneInput
#include "tests/fuzz/step_reader_fuzz.cpp"
