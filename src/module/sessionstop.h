#pragma once

// The stop signals (Ctrl-C, SIGTERM, SIGHUP) for a program over a session:
// the first is raised where closing the port and files is safe.
#include "stopsignals.h"
