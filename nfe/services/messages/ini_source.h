// What the event input needs of an INI file: read-only look-ups of a key in
// a section, names matched without regard to case. The run-time layer's
// in-memory INI file provides it through a small adapter (mem_ini_source.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/string_list.h"

namespace nfe {

class IniSource {
public:
    virtual ~IniSource() = default;
    // The key's value, or `Default` when the section or the key is absent.
    virtual std::string ReadString(const std::string &Section, const std::string &Ident,
                                   const std::string &Default) const = 0;
};

// Makes an INI source of the lines of an INI text.
using IniSourceFactory = std::function<std::unique_ptr<IniSource>(const rtl::TStringList &Lines)>;

} // namespace nfe
