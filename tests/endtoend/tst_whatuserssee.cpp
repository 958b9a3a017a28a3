#include "kendtoendtest.h"
