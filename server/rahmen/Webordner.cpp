/*
 * Serves the web folder's static files for the built-in server. liefere splits the request path
 * and refuses dotfiles, backslashes, NUL bytes, a first segment "api" and config.json. It then
 * resolves the real path and serves only what lies under the web folder and outside the data
 * folder. Directories without a trailing slash are redirected, and directories with one get their
 * index.html. dateiAntwort sets Last-Modified, answers 304 when If-Modified-Since matches it
 * exactly, and otherwise reads the file with a type chosen by extension.
 */
#include "rahmen/Webordner.h"

#include <sys/stat.h>

#include <ctime>
#include <system_error>
#include <vector>

#include "grundlagen/Datei.h"
#include "grundlagen/Text.h"
#include "grundlagen/Zeit.h"

namespace nevlo {

namespace {

enum class Pruefung { Erlaubt, Verweigert, Unbekannt };

std::filesystem::path kanonisch(const std::filesystem::path& pfad) {
    std::error_code fehler;
    // weakly_canonical tolerates a missing tail. On error the path stays as given, and liefere's
    // containment checks then compare against that unresolved path.
    auto ergebnis = std::filesystem::weakly_canonical(pfad, fehler);
    return fehler ? pfad : ergebnis;
}

// The path's segments, or nullopt when one of them would leave the folder or names a dotfile.
std::optional<std::vector<std::string_view>> segmente(std::string_view pfad) {
    std::vector<std::string_view> teile;
    while (!pfad.empty()) {
        const auto schraeg = pfad.find('/');
        const std::string_view teil = pfad.substr(0, schraeg);
        pfad = schraeg == std::string_view::npos ? std::string_view{} : pfad.substr(schraeg + 1);
        // Empty and "." segments are dropped, so "//a/./b" gives a and b. A ".." segment starts
        // with a dot and is refused with every dotfile, so the joined path cannot climb out before
        // links are resolved.
        if (teil.empty() || teil == ".") continue;
        if (teil.front() == '.' || teil.find('\0') != std::string_view::npos ||
            teil.find('\\') != std::string_view::npos) {
            return std::nullopt;
        }
        teile.push_back(teil);
    }
    return teile;
}

bool istVerweigerterName(std::string_view name) {
    // Checked against both the requested name and, after links are resolved, the real name.
    return name == "config.json";
}

bool ohneZwischenspeicher(std::string_view name) {
    // These names get Cache-Control: no-cache in dateiAntwort.
    return name == "sw.js" || name == "index.html" || name == "install.html";
}

Antwort statusAntwort(int status) {
    Antwort antwort;
    antwort.status = status;
    antwort.setzeKopf("Content-Type", "text/plain; charset=utf-8");
    antwort.koerper = std::string(statusText(status)) + "\n";
    return antwort;
}

}  // namespace

Webordner::Webordner(std::filesystem::path wurzel, std::filesystem::path datenordner)
    : wurzel_(kanonisch(wurzel)), datenordner_(kanonisch(datenordner)) {}

bool Webordner::istEndpunkt(std::string_view pfad) {
    // Only these three paths are the API. Any other path starting with /api goes to liefere, which
    // answers 403.
    return pfad == "/api" || pfad == "/api/" || pfad == "/api/index.cgi";
}

std::string_view Webordner::inhaltstyp(const std::filesystem::path& datei) {
    static const std::pair<std::string_view, std::string_view> typen[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".pdf", "application/pdf"},
        {".xml", "application/xml"},
        {".wasm", "application/wasm"},
        {".map", "application/json"},
    };
    // The extension is compared in lower case, so LOGO.PNG is image/png. A missing or unlisted
    // extension gives application/octet-stream.
    const std::string endung = kleinAscii(datei.extension().string());
    for (const auto& [bekannt, typ] : typen) {
        if (endung == bekannt) return typ;
    }
    return "application/octet-stream";
}

Antwort Webordner::liefere(const Anfrage& anfrage) const {
    Antwort antwort = [&] {
        const auto teile = segmente(anfrage.pfad);
        if (!teile) return statusAntwort(403);
        if (!teile->empty() && (*teile)[0] == "api") return statusAntwort(403);
        if (!teile->empty() && istVerweigerterName(teile->back())) return statusAntwort(403);

        std::filesystem::path ziel = wurzel_;
        for (const std::string_view teil : *teile)
            ziel /= teil;
        std::error_code fehler;
        // canonical requires the target to exist, so a missing file is 404. Because it resolves
        // links, the checks below look at where the path really points.
        const auto echt = std::filesystem::canonical(ziel, fehler);
        if (fehler) return statusAntwort(404);
        // A link may point anywhere; only what really lies in the web folder is served.
        if (!liegtUnter(echt, wurzel_)) return statusAntwort(404);
        // Even when the data folder lies inside the web folder, nothing from it is served.
        if (liegtUnter(echt, datenordner_)) return statusAntwort(403);
        // Checked again after resolving, since a link with a harmless name may point to
        // config.json or a dotfile.
        if (istVerweigerterName(echt.filename().string()) ||
            echt.filename().string().front() == '.') {
            return statusAntwort(403);
        }

        if (std::filesystem::is_directory(echt, fehler)) {
            // A directory requested as /docs is redirected to /docs/ so that relative links in its
            // index.html resolve inside it.
            if (anfrage.pfad.empty() || anfrage.pfad.back() != '/') {
                Antwort weiter = statusAntwort(301);
                weiter.setzeKopf("Location", urlKodieren(anfrage.pfad, "/") + "/");
                return weiter;
            }
            const auto startseite = echt / "index.html";
            // A directory without index.html is refused; no listing is ever produced.
            if (!std::filesystem::is_regular_file(startseite, fehler)) return statusAntwort(403);
            return dateiAntwort(startseite, anfrage);
        }
        // Anything that is neither a directory nor a regular file gives 403.
        if (!std::filesystem::is_regular_file(echt, fehler)) return statusAntwort(403);
        return dateiAntwort(echt, anfrage);
    }();
    antwort.setzeKopf("X-Content-Type-Options", "nosniff");
    antwort.setzeKopf("Referrer-Policy", "no-referrer");
    return antwort;
}

Antwort Webordner::dateiAntwort(const std::filesystem::path& datei, const Anfrage& anfrage) const {
    struct stat info {};
    // The file may have vanished since canonical ran; that gives 404.
    if (::stat(datei.c_str(), &info) != 0) return statusAntwort(404);
    const std::string geaendert = httpDatum(info.st_mtime);

    Antwort antwort;
    antwort.setzeKopf("Last-Modified", geaendert);
    if (ohneZwischenspeicher(datei.filename().string())) {
        antwort.setzeKopf("Cache-Control", "no-cache");
    }
    // This is an exact string match against the file's own HTTP date, not a date comparison, so
    // any other value gets the full file. The 304 carries Last-Modified and any Cache-Control but
    // no body.
    if (anfrage.kopf("If-Modified-Since") == geaendert) {
        antwort.status = 304;
        return antwort;
    }
    std::optional<std::string> inhalt;
    try {
        inhalt = leseDatei(datei);
    } catch (const std::system_error&) {
        return statusAntwort(403);
    }
    if (!inhalt) return statusAntwort(404);
    antwort.setzeKopf("Content-Type", inhaltstyp(datei));
    antwort.koerper = std::move(*inhalt);
    return antwort;
}

}  // namespace nevlo
