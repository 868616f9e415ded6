#include <model/../sim/simulation.h>
