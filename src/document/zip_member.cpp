#include "document/zip_member.h"
