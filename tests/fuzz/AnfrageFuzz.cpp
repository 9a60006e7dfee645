// Everything a request brings from outside, through the parsers that read it: the JSON or form
// body, the query, header values, CGI variables, forwarded addresses and static-file paths.
// Input: query, header value and body, separated by NUL bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "grundlagen/Json.h"
#include "grundlagen/Klientadresse.h"
#include "grundlagen/Text.h"
#include "rahmen/Anfrage.h"
#include "rahmen/Cgi.h"
#include "rahmen/Webordner.h"

namespace {

// Returns the text up to the first NUL and moves `rest` past it. Without a NUL it returns all of
// `rest` and leaves it empty. Example: `a\0b\0c` yields `a`, then `b`, and `rest` is left as `c`.
std::string_view naechstesStueck(std::string_view& rest) {
    const auto ende = rest.find('\0');
    const std::string_view stueck = rest.substr(0, ende);
    rest = ende == std::string_view::npos ? std::string_view{} : rest.substr(ende + 1);
    return stueck;
}

const nevlo::Webordner& webordner() {
    // Built once per process, so each fuzz run reuses one temporary web root. Its data folder lies
    // inside the root, so paths into it are tried as well.
    static const nevlo::Webordner ordner = [] {
        char muster[] = "/tmp/nevlo-fuzz-XXXXXX";
        const std::filesystem::path wurzel = ::mkdtemp(muster);
        std::filesystem::create_directories(wurzel / "web" / "css");
        std::filesystem::create_directories(wurzel / "web" / "daten");
        return nevlo::Webordner(wurzel / "web", wurzel / "web" / "daten");
    }();
    return ordner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using namespace nevlo;
    // The input is the query up to the first NUL, then the header value up to the next NUL, then
    // the body; any further NULs stay in the body.
    std::string_view rest(reinterpret_cast<const char*>(daten), groesse);
    const std::string_view query = naechstesStueck(rest);
    const std::string_view kopf = naechstesStueck(rest);
    const std::string_view koerper = rest;

    Anfrage anfrage;
    anfrage.methode = "POST";
    anfrage.query = query;
    anfrage.koerper = koerper;
    anfrage.kopfzeilen.emplace("Content-Type", kopf);
    // The same request is read as a POST and then as a GET, so the body and the query parsers both
    // see the data.
    jsonText(eingabeAus(anfrage));
    anfrage.methode = "GET";
    jsonText(eingabeAus(anfrage));

    klientAdresse("192.0.2.1", kopf, {"192.0.2.1", "192.0.2.2"});
    kamUeberHttps(kopf, query);
    base64Nachsichtig(koerper);
    // Any text that strict Base64 accepts must encode back to exactly the same bytes; otherwise
    // the run aborts.
    if (const auto streng = base64Streng(koerper); streng && base64(*streng) != koerper)
        std::abort();
    urlDekodieren(query, false);

    std::size_t gelesen = 0;
    // The fuzz pieces take the place of the CGI variables, including a header name built from the
    // query. The body reader hands out up to `anzahl` bytes from the start of the body.
    cgiAnfrage({{"REQUEST_METHOD", std::string(query)},
                {"CONTENT_LENGTH", std::string(kopf)},
                {"HTTP_X_" + std::string(query), std::string(kopf)}},
               [&](std::size_t anzahl) {
                   gelesen += anzahl;
                   return std::string(koerper.substr(0, anzahl));
               });

    Anfrage pfad;
    // The query becomes a path under `/` for the static-file server.
    pfad.pfad = "/" + std::string(query);
    webordner().liefere(pfad);
    return 0;
}
