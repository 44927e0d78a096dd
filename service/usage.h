#pragma once

#include <cstdio>

// The service's command-line help. A request for help ("-h", "-help", "--help" or "-?" where an
// option may stand, not as the value of one) prints the options and ends the program before
// anything starts: asking must never leave a service listening.
bool helpRequested(int argc, char** argv);
void printUsage(std::FILE* out);

// True for an option that takes the next argument as its value.
bool takesValue(const char* option);
