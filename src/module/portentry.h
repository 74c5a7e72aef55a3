#pragma once

// What the system knows of a port's device, for the lists that offer ports:
// the port map's devices are ModuleSession::devicePaths().
#include "portdetails.h"
