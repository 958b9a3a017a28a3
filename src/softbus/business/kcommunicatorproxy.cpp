#include "softbus/business/kcommunicatorproxy.h"
