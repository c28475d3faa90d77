// Bringing fresh memory in at once.
//
// Each first write to a fresh page of memory is a page fault, and a fault is dear where page
// tables are shadowed by a hypervisor (10 to 30 µs here): more than the decoding of a frame. A
// buffer that is about to be written whole is better brought in by one call for all its pages.
#pragma once

#include <cstddef>

// Makes the pages that hold `bytes` bytes from `data` present and writable in one call, without
// changing a byte of them (nor of whatever else shares their first and last page). Where the
// kernel cannot do that (before Linux 5.14), nothing happens and the pages come in one fault
// at a time when they are written, as they would have.
void PrefaultPages(void* data, size_t bytes);
