#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grundlagen/Json.h"

namespace nevlo {

// One HTTP answer as the frame hands it to a door, independent of the transport.
struct Antwort {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> kopfzeilen;
    std::string koerper;
    // Work that runs after the client has the whole answer (a due backup, say). The doors run it
    // after sending; it must not touch the request any more.
    std::function<void()> nacharbeit;

    // The object as the JSON envelope with the given status.
    static Antwort json(const Json& objekt, int status = 200);
    // `ok` true plus the action's keys.
    static Antwort erfolg(Json felder = Json::object());
    // `ok` false, `fehler` and further keys, with the given status.
    static Antwort fehler(std::string_view text, int status = 400, Json weitere = Json::object());
    // A status without a body (an unexpected failure).
    static Antwort leer(int status);

    // Replaces every header of that name.
    void setzeKopf(std::string_view name, std::string_view wert);
    // Adds a header even when one of that name exists (Set-Cookie).
    void fuegeKopfHinzu(std::string_view name, std::string_view wert);
    std::string kopf(std::string_view name) const;
};

std::string_view statusText(int status);

}  // namespace nevlo
