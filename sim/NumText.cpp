#include "sim/NumText.h"
