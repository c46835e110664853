// The NF-e component's document set, as the component holds it: an object
// it creates with itself and destroys with itself, and whose documents it
// shows its DANFE. The set's own operations (loading, signing, validating,
// printing) belong to the set.
#pragma once

#include "nfe/document/nfe_model.h"

namespace nfe {

class NFeDocumentSet {
public:
    virtual ~NFeDocumentSet() = default;

    // The documents loaded, in load order.
    virtual int Count() const = 0;
    // Index is zero-based and below Count().
    virtual const TNFe &Document(int Index) const = 0;
};

} // namespace nfe
