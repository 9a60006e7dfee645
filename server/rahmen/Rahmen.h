#pragma once

#include <filesystem>

#include "rahmen/Aktionstabelle.h"
#include "rahmen/Anfrage.h"
#include "rahmen/Antwort.h"

namespace nevlo {

// The one endpoint: reads the configuration, prepares the data folder, checks the request rules,
// dispatches to the handler tables stage by stage and maps failures to answers once. Holds no
// request state, so one Rahmen serves many threads at once.
class Rahmen {
public:
    Rahmen(std::filesystem::path webOrdner, Aktionstabelle tabelle);

    const std::filesystem::path& webOrdner() const { return webOrdner_; }
    const Aktionstabelle& tabelle() const { return tabelle_; }

    // Never throws: every failure becomes an answer. Every answer carries the headers that keep
    // API answers out of caches and sniffers.
    Antwort bearbeite(const Anfrage& anfrage) const;

    // The answer for a request body over the limit, which the doors refuse before reading it.
    static Antwort zuGross();

    // Actions a GET may name: links and pictures cannot send the custom header.
    static bool erlaubtPerGet(std::string_view aktion);

private:
    Antwort bearbeiteUngeschuetzt(const Anfrage& anfrage, Kontext& kontext) const;
    Antwort verteile(Kontext& kontext) const;

    std::filesystem::path webOrdner_;
    Aktionstabelle tabelle_;
};

}  // namespace nevlo
