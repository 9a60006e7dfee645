#pragma once

// Internals the IMAP files share; not part of any public header.

#include <string>
#include <string_view>

namespace nevlo::imap::intern {

// Throws ImapFehler for a response we cannot read.
[[noreturn]] void unverstaendlich();

// ASCII upper case, for protocol words the server may write in any case.
std::string grossAscii(std::string_view text);

}  // namespace nevlo::imap::intern
