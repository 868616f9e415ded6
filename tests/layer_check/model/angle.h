#include <sim/simulation.h>
