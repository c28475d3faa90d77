// The constant Layer III tables generated from the standard's checked data.
#include "decoder/layer3/layer3.h"

#include "decoder/layer3/l3_tables.inc"
