// What the administration of a database server exchanges besides names and
// texts: the engine object's definitions, which the remote protocol carries.
#pragma once

#include "engine/storage/server_admin.h"

namespace engine {

class TParamWriter;
class TParamReader;

// A scheduled event's fields after its name, as the add and modify requests
// carry them; the get reply carries the last run after them (WithLastRun).
void PackEvent(TParamWriter &Writer, const TRemoteEvent &Event, bool WithLastRun);
void UnpackEvent(TParamReader &Reader, TRemoteEvent &Event, bool WithLastRun);
// The server's settings as the modify request and the get reply carry them.
void PackConfig(TParamWriter &Writer, const TRemoteConfig &Config);
void UnpackConfig(TParamReader &Reader, TRemoteConfig &Config);

} // namespace engine
