// Inside the platform library: which event the calling thread is handling.
#pragma once
#include <stdint.h>

// A number no other dispatch of any thread shares, for the event whose
// handler the calling thread runs; 0 outside every handler.
uint64_t sr_event_dispatch_serial();
