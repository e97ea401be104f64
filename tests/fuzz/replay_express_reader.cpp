// The express reader fuzz target's entry point under its own name, for the regression replay.
#define LLVMFuzzerTestOneInput ExpressReaderFuzzOneInput
#include "tests/fuzz/express_reader_fuzz.cpp"
