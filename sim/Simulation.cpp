#include "sim/Simulation.h"
