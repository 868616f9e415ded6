#include "QtCore/qstring.h"
