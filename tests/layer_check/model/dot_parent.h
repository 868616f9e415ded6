#include "./../sim/simulation.h"
