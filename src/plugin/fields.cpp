#include "plugin/fields.h"
