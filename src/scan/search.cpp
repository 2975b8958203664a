#include "scan/search.h"
