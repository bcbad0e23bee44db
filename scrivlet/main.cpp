// Scrivlet: analyses a RISC OS executable or object file and writes an annotated listing.
#include "scrivlet/Scrivlet.h"

int main(int argc, char** argv) { return ScrivletMain(argc, argv); }
