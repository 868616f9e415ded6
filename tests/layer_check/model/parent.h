#include "../sim/simulation.h"
