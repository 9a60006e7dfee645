#pragma once

#include <stdexcept>

namespace nevlo {

// The text is shown to the user: say what to do; never a path, a host detail or a secret.
struct BenutzerFehler : std::runtime_error {
    using runtime_error::runtime_error;
};

// The mail server failed or refused; the text is shown to the user.
struct MailFehler : std::runtime_error {
    using runtime_error::runtime_error;
};
struct ImapFehler : MailFehler {
    using MailFehler::MailFehler;
};
struct SmtpFehler : MailFehler {
    using MailFehler::MailFehler;
};

}  // namespace nevlo
