#include <qt6/QtCore/qstring.h>
