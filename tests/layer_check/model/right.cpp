// Every allowed way in: its own folder by name, beside it, through "./",
// a lower layer, and the standard library.
#include "model/line.h"
#include "line.h"
#include "./line.h"
#include "text/num.h"
#include <text/num.h>
#include <vector>
#  include <sys/stat.h>
// #include "sim/simulation.h" in a comment is no include.
