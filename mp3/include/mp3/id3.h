// The MPEG format library's mpeg/id3.h, under the name console/ includes it by.
#pragma once

#include "mpeg/id3.h"
