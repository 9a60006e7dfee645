/*
 * Reads header fields of a MIME message and decodes their values. kopfWertRoh finds a field and
 * unfolds its continuation lines, and wortDekodieren turns RFC 2047 encoded words into UTF-8.
 * hauptwert and parameter split a value such as Content-Type into its main value and its
 * parameters, including RFC 2231 extended and continued ones. The scanners in the intern namespace
 * (encoded words, lines, quoted strings) are shared with the other MIME readers. Bytes reach
 * nachUtf8 only once a run of words or a parameter is complete, and endungAusTyp maps a MIME type
 * to a file extension through a fixed table.
 */
#include "Mime.h"
#include "MimeIntern.h"

#include "grundlagen/Text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

namespace nevlo::mime {

namespace intern {

// Returns an empty view rather than the original when `text` holds nothing but characters from
// `zeichen`.
std::string_view ohneLeerzeichenVorne(std::string_view text, std::string_view zeichen) {
    const auto anfang = text.find_first_not_of(zeichen);
    return anfang == std::string_view::npos ? std::string_view{} : text.substr(anfang);
}

// The encoded word starting at `text[anfang]` (which holds "=?"), when it is well-formed enough to
// read. Its data runs to the next "?=", blanks included, as some mail programs write them.
std::optional<KodiertesWort> leseKodiertesWort(std::string_view text, std::size_t anfang,
                                               Sucher& wortEnden) {
    // Skips the "=?" at `anfang`. The charset must then be one or more printable, non-blank ASCII
    // characters up to the next "?".
    std::size_t stelle = anfang + 2;
    const std::size_t zeichensatzAnfang = stelle;
    while (stelle < text.size() && text[stelle] != '?') {
        const auto zeichen = static_cast<unsigned char>(text[stelle]);
        if (zeichen <= ' ' || zeichen > '~') return std::nullopt;
        ++stelle;
    }
    // Needs room for the encoding letter and its "?" after the charset's "?", so text[stelle + 1]
    // and text[stelle + 2] below are in range.
    if (stelle == zeichensatzAnfang || stelle + 2 >= text.size()) return std::nullopt;
    // A lower-case letter is shifted to upper case, so "b" and "q" are accepted as well. Any other
    // character lands outside 'B' and 'Q' and is rejected next.
    const char art = static_cast<char>(kleinAscii(text[stelle + 1]) - 'a' + 'A');
    if ((art != 'B' && art != 'Q') || text[stelle + 2] != '?') return std::nullopt;
    const std::size_t datenAnfang = stelle + 3;
    const std::size_t datenEnde = wortEnden.ab(datenAnfang);
    if (datenEnde == std::string_view::npos) return std::nullopt;
    std::string_view zeichensatz = text.substr(zeichensatzAnfang, stelle - zeichensatzAnfang);
    // An RFC 2231 language suffix is cut, so "utf-8*de" gives "utf-8". Without a "*" the whole
    // charset stays.
    zeichensatz = zeichensatz.substr(0, zeichensatz.find('*'));
    // A charset that was only a suffix, as in "=?*de?Q?a?=", is empty here, and the word is
    // rejected.
    if (zeichensatz.empty()) return std::nullopt;
    return KodiertesWort{zeichensatz, art, text.substr(datenAnfang, datenEnde - datenAnfang),
                         datenEnde + 2};
}

// One line of `text` from `anfang`, without its line end, and where the next line starts.
std::pair<std::string_view, std::size_t> zeileAb(std::string_view text, std::size_t anfang) {
    const auto umbruch = text.find('\n', anfang);
    const std::size_t ende = umbruch == std::string_view::npos ? text.size() : umbruch;
    std::string_view zeile = text.substr(anfang, ende - anfang);
    // Only one CR before the LF is dropped, so CRLF and bare LF lines read alike.
    if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    // A last line without LF reports text.size() as the next start, which ends the callers' loops.
    return {zeile, umbruch == std::string_view::npos ? text.size() : umbruch + 1};
}

// A quoted string from `text[anfang]` (the opening quote): its content with backslash escapes
// undone, and the position after the closing quote (the end of the text when it is missing).
std::pair<std::string, std::size_t> leseQuote(std::string_view text, std::size_t anfang) {
    std::string inhalt;
    std::size_t stelle = anfang + 1;
    while (stelle < text.size()) {
        const char zeichen = text[stelle];
        if (zeichen == '"') return {std::move(inhalt), stelle + 1};
        // A backslash makes the next character literal, so a\"b gives a"b. A backslash as the very
        // last character of the text is kept as itself.
        if (zeichen == '\\' && stelle + 1 < text.size()) ++stelle;
        inhalt += text[stelle];
        ++stelle;
    }
    // For an unterminated quote, everything to the end is the content, and the position is
    // text.size().
    return {std::move(inhalt), stelle};
}

}  // namespace intern

using namespace intern;

namespace {

bool bestehtNurAusLeerzeichen(std::string_view text) {
    return text.find_first_not_of(leerzeichen) == std::string_view::npos;
}

// Q data of an encoded word: quoted-printable with "_" for a blank ("=5F" stays an underscore).
std::string qDekodieren(std::string_view daten) {
    std::string text(daten);
    std::replace(text.begin(), text.end(), '_', ' ');
    return qpDekodieren(text);
}

std::string dekodiert(const KodiertesWort& wort) {
    // Every art other than 'B' is decoded as Q; leseKodiertesWort only produces these two.
    return wort.art == 'B' ? base64Nachsichtig(wort.daten) : qDekodieren(wort.daten);
}

// What follows "<feldname>:" when `zeile` starts that field.
std::optional<std::string_view> wertNachFeldname(std::string_view zeile,
                                                 std::string_view feldname) {
    if (feldname.empty() || !beginntOhneGross(zeile, feldname)) return std::nullopt;
    // Blanks between the name and the colon are allowed, as in "Subject :". The colon check also
    // keeps the name "To" from matching a field such as "Tox:".
    std::string_view rest = ohneLeerzeichenVorne(zeile.substr(feldname.size()), blankUndTab);
    if (!verbrauche(rest, ":")) return std::nullopt;
    return ohneLeerzeichenVorne(rest, blankUndTab);
}

// The position of the next ";" at or after `stelle` outside quoted strings, or the end.
std::size_t naechstesSemikolon(std::string_view text, std::size_t stelle) {
    while (stelle < text.size()) {
        if (text[stelle] == ';') return stelle;
        if (text[stelle] == '"') {
            // A ";" inside a quoted string, as in filename="a;b.pdf", does not end the parameter.
            // An unclosed quote runs to the end.
            stelle = leseQuote(text, stelle).second;
            continue;
        }
        ++stelle;
    }
    return text.size();
}

// Characters of a parameter name: a MIME token without "*", "'" and "%", which RFC 2231 gives a
// meaning.
bool istNamenszeichen(char zeichen) {
    constexpr std::string_view sonderzeichen = "()<>@,;:\\\"/[]?=*'%";
    const auto byte = static_cast<unsigned char>(zeichen);
    return byte > ' ' && byte < 0x7F && sonderzeichen.find(zeichen) == std::string_view::npos;
}

// "<charset>'<language>'<text>" split in charset and text; without the two apostrophes the whole
// value is the text.
std::pair<std::string_view, std::string_view> zeichensatzUndText(std::string_view wert) {
    const auto erstes = wert.find('\'');
    if (erstes == std::string_view::npos) return {{}, wert};
    const auto zweites = wert.find('\'', erstes + 1);
    // With only one apostrophe the value is not split, and the charset stays empty.
    if (zweites == std::string_view::npos) return {{}, wert};
    return {wert.substr(0, erstes), wert.substr(zweites + 1)};
}

// One numbered section of an RFC 2231 continued parameter. `erweitert` marks a percent-encoded
// section, written with a trailing "*" as in name*0*=.
struct Abschnitt {
    bool erweitert;
    std::string wert;
};

// The map iterates in section order, so name*1 written before name*0 still joins as 0 then 1. All
// bytes are collected first and converted once with the charset of section 0, which is empty when
// that section is plain or missing.
std::string abschnitteZusammen(const std::map<std::uint64_t, Abschnitt>& abschnitte) {
    std::string_view zeichensatz;
    std::string bytes;
    for (const auto& [nummer, abschnitt] : abschnitte) {
        if (!abschnitt.erweitert) {
            bytes += abschnitt.wert;
            continue;
        }
        std::string_view text = abschnitt.wert;
        // Only section 0 may carry "charset'language'". Later extended sections are
        // percent-decoded as they stand.
        if (nummer == 0) std::tie(zeichensatz, text) = zeichensatzUndText(abschnitt.wert);
        bytes += urlDekodieren(text, false);
    }
    return nachUtf8(bytes, zeichensatz);
}

struct Endung {
    std::string_view typ;
    std::string_view endung;
};

// Searched in order; the first row whose type equals the normalized type wins, and several types
// share one extension.
constexpr Endung endungen[] = {
    {"application/pdf", "pdf"},
    {"image/jpeg", "jpg"},
    {"image/jpg", "jpg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/heic", "heic"},
    {"image/tiff", "tif"},
    {"image/bmp", "bmp"},
    {"image/svg+xml", "svg"},
    {"message/rfc822", "eml"},
    {"text/calendar", "ics"},
    {"text/vcard", "vcf"},
    {"text/x-vcard", "vcf"},
    {"text/plain", "txt"},
    {"text/html", "html"},
    {"text/csv", "csv"},
    {"application/zip", "zip"},
    {"application/x-zip-compressed", "zip"},
    {"application/msword", "doc"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
    {"application/vnd.ms-excel", "xls"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
    {"application/vnd.ms-powerpoint", "ppt"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
    {"application/vnd.oasis.opendocument.text", "odt"},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
    {"application/rtf", "rtf"},
    {"application/json", "json"},
    {"application/xml", "xml"},
    {"text/xml", "xml"},
    {"audio/mpeg", "mp3"},
    {"audio/mp4", "m4a"},
    {"audio/wav", "wav"},
    {"video/mp4", "mp4"},
    {"video/quicktime", "mov"},
};

}  // namespace

// Only the first occurrence of the field is read. After it, the next line that does not start with
// a blank or tab ends the value, so later duplicates are never reached.
std::string kopfWertRoh(std::string_view rohKopf, std::string_view feldname) {
    std::string wert;
    bool gefunden = false;
    std::size_t stelle = 0;
    while (stelle < rohKopf.size()) {
        const auto [zeile, naechste] = zeileAb(rohKopf, stelle);
        // A line holding only "\r" also counts as empty here, since zeileAb drops the CR.
        if (zeile.empty()) break;  // the empty line that ends the header
        stelle = naechste;
        if (gefunden) {
            if (zeile[0] != ' ' && zeile[0] != '\t') break;
            // Each continuation line is joined with one blank after its leading blanks are
            // removed: "Subject: a" followed by "\t b" gives "a b".
            wert += ' ';
            wert += ohneLeerzeichenVorne(zeile, blankUndTab);
            continue;
        }
        // Lines that start with a blank continue some other field and are passed over.
        if (zeile[0] == ' ' || zeile[0] == '\t') continue;
        if (const auto anfang = wertNachFeldname(zeile, feldname)) {
            wert = *anfang;
            gefunden = true;
        }
    }
    return std::string(trimme(wert));
}

std::string kopfWert(std::string_view rohKopf, std::string_view feldname) {
    return wortDekodieren(kopfWertRoh(rohKopf, feldname));
}

std::string wortDekodieren(std::string_view text) {
    // Without any "=?", the whole text is converted in one step.
    if (text.find("=?") == std::string_view::npos) return nachUtf8(text);
    std::string ausgabe;
    ausgabe.reserve(text.size());
    // The decoded bytes of adjacent words in one charset, converted together once the run ends.
    std::string lauf;
    std::string_view laufZeichensatz;
    bool hatLauf = false;
    // The start of the plain text not yet copied to `ausgabe`; a malformed "=?" stays inside it.
    std::size_t klartextAnfang = 0;
    std::size_t stelle = 0;
    Sucher wortEnden(text, "?=");
    while (true) {
        const std::size_t anfang = text.find("=?", stelle);
        if (anfang == std::string_view::npos) break;
        const auto wort = leseKodiertesWort(text, anfang, wortEnden);
        if (!wort) {
            // A malformed "=?" stays plain text, and the search resumes one character later, so
            // "=?=?utf-8?Q?a?=" still finds the second word.
            stelle = anfang + 1;
            continue;
        }
        const std::string_view dazwischen = text.substr(klartextAnfang, anfang - klartextAnfang);
        // Whitespace alone between two words is dropped while a run is open, whether or not the
        // charsets match.
        const bool nurBlanksSeitLauf = hatLauf && bestehtNurAusLeerzeichen(dazwischen);
        // In the same charset, bytes are appended raw, so a multi-byte character split over two
        // words is converted whole. Example: "=?utf-8?Q?a?= =?utf-8?Q?b?=" gives "ab".
        if (nurBlanksSeitLauf && gleichOhneGross(laufZeichensatz, wort->zeichensatz)) {
            lauf += dekodiert(*wort);
        } else {
            // A different charset or real text in between ends the run. Its bytes are converted
            // with its own charset before the new word opens a run.
            if (hatLauf) ausgabe += nachUtf8(lauf, laufZeichensatz);
            if (!nurBlanksSeitLauf) ausgabe += nachUtf8(dazwischen);
            lauf = dekodiert(*wort);
            laufZeichensatz = wort->zeichensatz;
            hatLauf = true;
        }
        // Both the plain-text start and the search resume after "?=", so decoded word data is
        // never scanned again.
        klartextAnfang = stelle = wort->ende;
    }
    if (hatLauf) ausgabe += nachUtf8(lauf, laufZeichensatz);
    ausgabe += nachUtf8(text.substr(klartextAnfang));
    return ausgabe;
}

std::string hauptwert(std::string_view kopfwertRoh) {
    // Takes everything before the first ";", trimmed and lower-cased: "text/html; charset=utf-8"
    // gives "text/html".
    return kleinAscii(trimme(kopfwertRoh.substr(0, kopfwertRoh.find(';'))));
}

std::map<std::string, std::string> parameter(std::string_view kopfwertRoh) {
    std::map<std::string, std::string> werte;
    // Values of "name*=" parameters, decoded after the scan.
    std::map<std::string, std::string> erweiterte;
    // Per name, the sections of "name*N" and "name*N*" parameters, joined after the scan.
    std::map<std::string, std::map<std::uint64_t, Abschnitt>> abschnitte;
    const std::string_view text = kopfwertRoh;
    // Starts at the first ";" outside quotes, so the main value is never read as a parameter.
    std::size_t stelle = naechstesSemikolon(text, 0);
    while (stelle < text.size()) {
        std::string_view rest = ohneLeerzeichenVorne(text.substr(stelle + 1), leerzeichen);
        // `rest` is always a suffix view of `text`, so its offset is the size difference.
        // leseQuote and naechstesSemikolon need positions in `text`.
        const auto position = [&] { return text.size() - rest.size(); };
        std::size_t laenge = 0;
        while (laenge < rest.size() && istNamenszeichen(rest[laenge]))
            ++laenge;
        std::string name = kleinAscii(rest.substr(0, laenge));
        rest.remove_prefix(laenge);
        std::optional<std::uint64_t> nummer;
        bool erweitert = false;
        // "name*" without a number is extended, "name*0" is a plain section, and "name*0*" is an
        // extended section.
        if (verbrauche(rest, "*")) {
            nummer = verbraucheZahl(rest);
            erweitert = !nummer || verbrauche(rest, "*");
        }
        rest = ohneLeerzeichenVorne(rest, leerzeichen);
        // A parameter without a name or without "=" is skipped up to the next ";".
        if (name.empty() || !verbrauche(rest, "=")) {
            stelle = naechstesSemikolon(text, position());
            continue;
        }
        rest = ohneLeerzeichenVorne(rest, leerzeichen);
        std::string wert;
        // Anything after the closing quote, up to the next ";", is ignored.
        if (!rest.empty() && rest[0] == '"') {
            auto [inhalt, weiter] = leseQuote(text, position());
            wert = std::move(inhalt);
            stelle = naechstesSemikolon(text, weiter);
        } else {
            stelle = naechstesSemikolon(text, position());
            // An unquoted value is everything up to the next ";", trimmed.
            wert = trimme(text.substr(position(), stelle - position()), leerzeichen);
        }
        if (nummer) {
            // try_emplace keeps the first occurrence of a duplicate name or section.
            abschnitte[name].try_emplace(*nummer, Abschnitt{erweitert, std::move(wert)});
        } else if (erweitert) {
            erweiterte.try_emplace(std::move(name), std::move(wert));
        } else {
            werte.try_emplace(std::move(name), std::move(wert));
        }
    }
    // Extended values overwrite plain ones, and joined sections are written last, so they win over
    // both. Example: filename="a.pdf"; filename*=utf-8''b.pdf gives b.pdf.
    for (const auto& [name, wert] : erweiterte) {
        const auto [zeichensatz, kodiert] = zeichensatzUndText(wert);
        werte[name] = nachUtf8(urlDekodieren(kodiert, false), zeichensatz);
    }
    for (const auto& [name, teile] : abschnitte)
        werte[name] = abschnitteZusammen(teile);
    return werte;
}

std::string endungAusTyp(std::string_view mimeTyp) {
    // Surrounding blanks are ignored, so "image/jpeg" gives "jpg". An unknown type gives an empty
    // string.
    const std::string typ = kleinAscii(trimme(mimeTyp));
    for (const Endung& eintrag : endungen) {
        if (eintrag.typ == typ) return std::string(eintrag.endung);
    }
    return {};
}

}  // namespace nevlo::mime
