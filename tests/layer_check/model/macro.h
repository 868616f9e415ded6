/* The include below takes its path from this macro. */
#define SIM_HEADER "sim/simulation.h"
#include SIM_HEADER
