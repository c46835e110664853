// What a cursor-backed dataset's changes go through besides its own cursor:
// the events of cached updates and of a provider's updates, and the update
// object, a component attached to one dataset at a time that can carry an
// SQL statement per kind of change.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/db/components.h"
#include "platform/db/provider.h"

namespace engine {

class TDUVUZODataSet;
class TDUVUZORecord;

enum TUpdateType : std::uint8_t { utInsert, utUpdate, utDelete };

using TUpdateRecordEvent =
    std::function<void(db::TUpdateDelta &DataSet, db::TUpdateKind UpdateKind, db::TUpdateAction &UpdateAction)>;
using TCachedUpdateErrorEvent =
    std::function<void(TDUVUZODataSet &Sender, TDUVUZORecord &CurrentRecord, const std::exception &E,
                       TUpdateType UpdateType, db::TUpdateAction &Action)>;

class TDUVUZODataSetUpdateObject : public db::TComponent {
public:
    explicit TDUVUZODataSetUpdateObject(db::TComponent *AOwner = nullptr) : db::TComponent(AOwner) {}
    // Leaves its dataset without an update object.
    ~TDUVUZODataSetUpdateObject() override;
    std::string ClassName() const override { return "TDUVUZODataSetUpdateObject"; }

    TDUVUZODataSet *DataSet() const { return FDataSet; }
    // Attaching detaches it from the dataset it served before.
    void SetDataSet(TDUVUZODataSet *Value);
    // The statement for a kind of change; empty for none.
    const std::string &SQL(db::TUpdateKind UpdateKind) const { return FSQL[UpdateKind]; }
    void SetSQL(db::TUpdateKind UpdateKind, const std::string &Value) { FSQL[UpdateKind] = Value; }

private:
    friend class TDUVUZODataSet;
    TDUVUZODataSet *FDataSet = nullptr;
    std::array<std::string, 3> FSQL;
};

} // namespace engine
