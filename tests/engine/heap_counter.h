// Counts every allocation of the process: the C functions, including the
// aligned ones, and every form of operator new. Linking this file replaces
// the allocator, so a test with it cannot run under a sanitizer.
#pragma once

// Allocations so far, from any thread.
long heapAllocations();
