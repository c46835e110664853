// What the administration of a database server exchanges besides names and
// texts: the engine object's definitions, which the remote protocol carries.
#pragma once

#include "engine/storage/server_admin.h"
