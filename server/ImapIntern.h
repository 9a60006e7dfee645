#pragma once

// Internals the IMAP files share; not part of any public header.

#include <string>
#include <string_view>

namespace nevlo::imap::intern {

// Throws ImapFehler for a response we cannot read.
[[noreturn]] void unverstaendlich();

}  // namespace nevlo::imap::intern
