// The MPEG format library's mpeg/duration.h, under the name console/ includes it by.
#pragma once

#include "mpeg/duration.h"
