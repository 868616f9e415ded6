#include "motion/Unt_motion.h"
