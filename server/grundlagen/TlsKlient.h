#pragma once

#include <openssl/ssl.h>

#include <memory>

namespace nevlo {

// TLS settings for the program's outgoing connections.

struct SslKontextFreigabe {
    void operator()(SSL_CTX* kontext) const noexcept { SSL_CTX_free(kontext); }
};
using SslKontext = std::unique_ptr<SSL_CTX, SslKontextFreigabe>;

// A client context: TLS 1.2 or newer, writes may complete in parts, and an end of stream without
// the TLS close notice is an ordinary end (IMAP and SMTP mark the end of their data themselves,
// and many servers close without it). With `pruefen` the server's chain must verify against the
// system's CAs and those of the PEM file that the environment variable NEVLO_MAIL_ZUSATZ_CA
// names; the name to check is set per connection. Without `pruefen` any certificate passes.
// nullptr when the extra CA file cannot be read. Throws std::bad_alloc.
SslKontext tlsKlientKontext(bool pruefen);

// A BIO over the socket `fd` whose writes never raise SIGPIPE. It borrows the socket and never
// closes it. nullptr when out of memory.
BIO* socketBioOhneSigpipe(int fd);

}  // namespace nevlo
