// processor_count.h: how many logical processors this process may run on.
#pragma once

// Processors in the affinity mask (at least 1).
unsigned processor_count();
