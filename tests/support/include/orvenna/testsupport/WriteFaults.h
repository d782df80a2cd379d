// The staged-file seam for the tests.
#pragma once

// The staged-file seam that makes a chosen create or write fail.
#include "WriteFaultSeam.h"
