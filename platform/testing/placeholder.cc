// Defines one function that does nothing and takes no arguments.
void sr_testing_placeholder() {}
