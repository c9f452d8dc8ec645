// Anchor of the talvern library, so that it links before its modules land.
#include "source/talvern.h"
