// A layer with Qt takes Qt headers and the layers below it.
#include <QWidget>
#include <QtCore/qstring.h>
#include "model/line.h"
#include "../model/line.h"
