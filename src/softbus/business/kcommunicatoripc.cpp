#include "softbus/business/kcommunicatoripc.h"
