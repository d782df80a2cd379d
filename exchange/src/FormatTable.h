// The formats' records, each defined in its format's file; Format.cpp lists them.
#pragma once

#include "orvenna/exchange/Format.h"

namespace orvenna::exchange {

extern const Format kKmlFormat;
extern const Format kWptFormat;
extern const Format kKmzFormat;
extern const Format kGpxFormat;

}  // namespace orvenna::exchange
