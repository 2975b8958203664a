// An include that reaches a module above by a relative path.
#include "../plugin/plugin.h"
