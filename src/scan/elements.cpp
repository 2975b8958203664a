#include "scan/elements.h"
