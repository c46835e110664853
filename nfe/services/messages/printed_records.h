// The event batch and the voiding of an NF-e component, as the printer of
// their reports sees them. The printer lives above the component's room's
// neighbours and reaches them only through this view.
#pragma once

#include "nfe/services/messages/event_batch.h"
#include "nfe/services/messages/voiding_messages.h"

namespace nfe {

class PrintedRecordsView {
public:
    virtual ~PrintedRecordsView() = default;
    // The events last sent or read from stored files.
    virtual const TEventoNFe &EventoNFe() const = 0;
    // The voiding last sent or read from a stored file.
    virtual const TinutNFe &InutNFe() const = 0;
};

// Whether the voiding holds a request or an answer worth printing.
inline bool HasVoiding(const TinutNFe &Inut) {
    return !Inut.ID.empty() || !Inut.RetInutNFe.Id.empty() || Inut.RetInutNFe.cStat != 0 || Inut.RetInutNFe.nNFFin != 0;
}

} // namespace nfe
