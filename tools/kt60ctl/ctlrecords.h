#pragma once

#include "recordstore.h"

#include <memory>

class CtlSession;

// The records that --records names (default: the user's data folder), with
// --password-file, and what a shared database's hold does told on stderr.
std::unique_ptr<RecordStore> openCtlRecords(CtlSession &session, QString *why);
