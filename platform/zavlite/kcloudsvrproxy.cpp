// The classes are declared in the header; this unit carries their meta-objects.
#include "zavlite/kcloudsvrproxy.h"
