#include "plugin/requests.h"
