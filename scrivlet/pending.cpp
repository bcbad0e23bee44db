// Entry points of the analysis and listing stages that are still to be written. Each one
// keeps the run order whole: the analysis marks nothing, and the listings write nothing
// beyond what their caller writes. A module that implements one of these removes it here.
#include <cstdio>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/assemble.h"
#include "scrivlet/data.h"
#include "scrivlet/dissemble.h"
#include "scrivlet/emble.h"

void Statistics() {}
