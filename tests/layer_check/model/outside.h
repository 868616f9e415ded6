#include "../../x.h"
