// Unwindle inputfile [outputfile]: expands a compressed AIF executable.
#include <cstdio>

#include "unwindle/Unwindle.h"

int main(int argc, char* argv[]) { return unwindle::RunUnwindle(argc, argv, stdout, stderr); }
