/*
 * Holds the longer members of the recorders: the backward search through recorded calls, the two
 * deliberate failures and the copying of attachment bytes.
 */
#include "fakes.h"

#include <stdexcept>

#include "nfe/document/dfe_exception.h"

namespace nfe {

std::string RecordingSecurity::Last(const std::string &Setter) const {
    // The equals sign is part of the search. Without it, asking for TimeOut could return a later
    // TimeOutPorThread entry.
    std::string prefix = Setter + "=";
    for (auto it = Calls.rbegin(); it != Calls.rend(); ++it) {
        if (it->compare(0, prefix.size(), prefix) == 0)
            return it->substr(prefix.size());
    }
    return "<none>";
}

void RecordingSecurity::SetSSLXmlSignLib(TSSLXmlSignLib Value) {
    if (Value == xsXmlSec)
        throw EDfxDFeException("xsXmlSec not available");
    Record("SSLXmlSignLib", std::to_string(Value));
}

void RecordingMail::AddAttachment(rtl::TStream &Data, const std::string &Name) {
    std::string bytes(static_cast<size_t>(Data.Size()), '\0');
    // Rewinds first, so the whole stream is recorded wherever the caller left its position.
    Data.SetPosition(0);
    Data.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    Calls.push_back("Attach " + Name + " " + bytes);
}

void RecordingMail::Send() {
    if (FailOnSend)
        throw std::runtime_error("mail server down");
    Calls.push_back("Send");
}

} // namespace nfe
