#pragma once

#include <optional>

#include "Benutzer.h"
#include "Sitzung.h"
#include "rahmen/Antwort.h"
#include "rahmen/Kontext.h"

namespace nevlo {

// Glue between the frame's request and the session area, shared by the sign-in, pairing and
// every signed-in area.

// What the session area needs of this request (cookie, client address, HTTPS, user agent).
Sitzungsanfrage sitzungsanfrage(const Kontext& kontext);

// The session found by the frame's session check; only valid in stages after it (throws
// std::logic_error otherwise).
const GeleseneSitzung& sitzung(const Kontext& kontext);

// The info record: the starting state of the client, for `benutzer` or nobody.
Json infoRecord(const Kontext& kontext, const std::optional<Benutzer>& benutzer);

// Creates a session for the user, puts its cookie on the answer and answers the info record,
// with the keys of `zusatz` added.
Antwort mitNeuerSitzung(Kontext& kontext, const AngemeldeterBenutzer& angemeldet,
                        const Json& zusatz = Json::object());

// 429 for a client address with too many failures.
Antwort zuVieleFehlversuche();

}  // namespace nevlo
