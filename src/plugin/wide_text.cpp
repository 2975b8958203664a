#include "plugin/wide_text.h"
