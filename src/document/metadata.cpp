#include "document/metadata.h"
