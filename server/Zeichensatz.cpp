#include "Zeichensatz.h"

#include "grundlagen/Text.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>

namespace nevlo {

namespace {

// How a label is read.
enum class Lesart {
    utf8OderWindows1252,  // UTF-8 when the bytes are valid UTF-8, else Windows-1252
    windows1252,          // our own table
    iconv,                // glibc iconv under the name in Einordnung::name
};

struct Einordnung {
    Lesart lesart;
    std::string_view name;
};

struct Alias {
    std::string_view label;
    Einordnung einordnung;
};

constexpr Einordnung alsUtf8{Lesart::utf8OderWindows1252, {}};
constexpr Einordnung alsWindows1252{Lesart::windows1252, {}};
constexpr Einordnung mitIconv(std::string_view name) {
    return {Lesart::iconv, name};
}

// Labels as they appear in mail, upper-cased. Legacy labels map to the superset their writers
// really use (the WHATWG encoding standard does the same), so text written by Windows and Outlook
// decodes in full instead of losing the characters the narrower set lacks.
constexpr Alias aliase[] = {
    {"UTF-8", alsUtf8},
    {"UTF8", alsUtf8},
    {"UNICODE-1-1-UTF-8", alsUtf8},
    {"US-ASCII", alsUtf8},
    {"ASCII", alsUtf8},
    {"ANSI_X3.4-1968", alsUtf8},
    {"ISO-8859-1", alsWindows1252},
    {"ISO8859-1", alsWindows1252},
    {"ISO_8859-1", alsWindows1252},
    {"ISO_8859-1:1987", alsWindows1252},
    {"ISO-IR-100", alsWindows1252},
    {"LATIN1", alsWindows1252},
    {"LATIN-1", alsWindows1252},
    {"L1", alsWindows1252},
    {"CP819", alsWindows1252},
    {"IBM819", alsWindows1252},
    {"CSISOLATIN1", alsWindows1252},
    {"WINDOWS-1252", alsWindows1252},
    {"CP1252", alsWindows1252},
    {"MS-ANSI", alsWindows1252},
    {"SHIFT_JIS", mitIconv("CP932")},
    {"SHIFT-JIS", mitIconv("CP932")},
    {"SHIFTJIS", mitIconv("CP932")},
    {"SJIS", mitIconv("CP932")},
    {"MS_KANJI", mitIconv("CP932")},
    {"CSSHIFTJIS", mitIconv("CP932")},
    {"WINDOWS-31J", mitIconv("CP932")},
    {"GB2312", mitIconv("CP936")},
    {"CSGB2312", mitIconv("CP936")},
    {"GB_2312-80", mitIconv("CP936")},
    {"EUC-CN", mitIconv("CP936")},
    {"EUCCN", mitIconv("CP936")},
    {"CHINESE", mitIconv("CP936")},
    {"GBK", mitIconv("CP936")},
    {"MS936", mitIconv("CP936")},
    {"WINDOWS-936", mitIconv("CP936")},
    {"BIG5", mitIconv("CP950")},
    {"BIG-5", mitIconv("CP950")},
    {"CN-BIG5", mitIconv("CP950")},
    {"X-X-BIG5", mitIconv("CP950")},
    {"CSBIG5", mitIconv("CP950")},
    {"EUC-KR", mitIconv("CP949")},
    {"EUCKR", mitIconv("CP949")},
    {"KS_C_5601-1987", mitIconv("CP949")},
    {"KS_C_5601-1989", mitIconv("CP949")},
    {"KSC5601", mitIconv("CP949")},
    {"KSC_5601", mitIconv("CP949")},
    {"CSKSC56011987", mitIconv("CP949")},
    {"ISO-IR-149", mitIconv("CP949")},
    {"KOREAN", mitIconv("CP949")},
    {"WINDOWS-949", mitIconv("CP949")},
    {"TIS-620", mitIconv("WINDOWS-874")},
    {"ISO-8859-11", mitIconv("WINDOWS-874")},
    {"ISO-8859-8-I", mitIconv("ISO-8859-8")},
    {"ISO-8859-8-E", mitIconv("ISO-8859-8")},
    {"ISO-8859-6-I", mitIconv("ISO-8859-6")},
    {"ISO-8859-6-E", mitIconv("ISO-8859-6")},
    {"UNICODE-1-1-UTF-7", mitIconv("UTF-7")},
    {"CSUNICODE11UTF7", mitIconv("UTF-7")},
    {"MAC", mitIconv("MACINTOSH")},
    {"MACROMAN", mitIconv("MACINTOSH")},
    {"MAC-ROMAN", mitIconv("MACINTOSH")},
};

// A label that could reach iconv only as a plain name: iconv reads "//" suffixes as options, and
// a sender must not switch them on.
bool istBrauchbarerName(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    for (const char zeichen : name) {
        if (zeichen <= ' ' || zeichen > '~' || zeichen == '/') return false;
    }
    return true;
}

std::optional<Einordnung> alias(std::string_view label) {
    for (const Alias& eintrag : aliase) {
        if (eintrag.label == label) return eintrag.einordnung;
    }
    return std::nullopt;
}

// Upper-cased, without the blanks and quotes some mail programs put around the label.
std::string normalisiert(std::string_view zeichensatz) {
    std::string name;
    for (const char zeichen : zeichensatz) {
        if (std::string_view(" \t\r\n\"'").find(zeichen) == std::string_view::npos) name += zeichen;
    }
    return grossAscii(name);
}

struct IconvFreigabe {
    void operator()(void* umwandler) const { iconv_close(static_cast<iconv_t>(umwandler)); }
};
using Umwandler = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvFreigabe>;

// An iconv converter to UTF-8, reset to its initial state; null when iconv does not know the
// name. Converters stay open per thread: opening one loads and closing it unloads a glibc module,
// which costs more than converting a whole message. Few charsets occur, so the cache is small; a
// flood of made-up labels only empties it.
iconv_t umwandler(const std::string& name) {
    thread_local std::map<std::string, Umwandler, std::less<>> offen;
    if (const auto gefunden = offen.find(name); gefunden != offen.end()) {
        if (gefunden->second) iconv(gefunden->second.get(), nullptr, nullptr, nullptr, nullptr);
        return gefunden->second.get();
    }
    if (offen.size() >= 32) offen.clear();
    const iconv_t neu = iconv_open("UTF-8", name.c_str());
    Umwandler& eintrag = offen[name];
    if (neu != reinterpret_cast<iconv_t>(-1)) eintrag.reset(neu);
    return eintrag.get();
}

// Converts everything iconv can decode: an undecodable byte is dropped and conversion goes on
// after it, a truncated sequence at the end is dropped. That is the output of "//IGNORE", whose
// partial result counts as success here; skipping by hand gives it in one pass, without a strict
// attempt first, and without relying on how a glibc version reports the bytes it skipped (2.36
// ends with EILSEQ after converting everything).
std::string umwandeln(iconv_t umwandler, std::string_view bytes) {
    std::string ausgabe(bytes.size() * 2 + 16, '\0');
    std::size_t geschrieben = 0;
    char* eingabe = const_cast<char*>(bytes.data());  // iconv only reads through it
    std::size_t eingabeRest = bytes.size();
    bool abschliessen = false;
    while (true) {
        char* ziel = ausgabe.data() + geschrieben;
        std::size_t zielRest = ausgabe.size() - geschrieben;
        // With a null input iconv writes the bytes that return a stateful encoding to its
        // initial state.
        const std::size_t ergebnis =
            abschliessen ? iconv(umwandler, nullptr, nullptr, &ziel, &zielRest)
                         : iconv(umwandler, &eingabe, &eingabeRest, &ziel, &zielRest);
        const int fehler = errno;
        geschrieben = static_cast<std::size_t>(ziel - ausgabe.data());
        if (ergebnis != static_cast<std::size_t>(-1)) {
            if (abschliessen) break;
            if (eingabeRest == 0) abschliessen = true;
            continue;
        }
        if (fehler == E2BIG) {
            ausgabe.resize(ausgabe.size() * 2);
        } else if (fehler == EILSEQ && eingabeRest > 0) {
            ++eingabe;
            --eingabeRest;
        } else if (abschliessen) {
            break;
        } else {
            abschliessen = true;  // EINVAL: an incomplete sequence at the end
        }
    }
    ausgabe.resize(geschrieben);
    return ausgabe;
}

constexpr char32_t windows1252Oben[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void haengeAn(std::string& ausgabe, char32_t zeichen) {
    if (zeichen < 0x80) {
        ausgabe += static_cast<char>(zeichen);
    } else if (zeichen < 0x800) {
        ausgabe += static_cast<char>(0xC0 | (zeichen >> 6));
        ausgabe += static_cast<char>(0x80 | (zeichen & 0x3F));
    } else {
        ausgabe += static_cast<char>(0xE0 | (zeichen >> 12));
        ausgabe += static_cast<char>(0x80 | ((zeichen >> 6) & 0x3F));
        ausgabe += static_cast<char>(0x80 | (zeichen & 0x3F));
    }
}

std::string windows1252NachUtf8(std::string_view bytes) {
    std::string ausgabe;
    ausgabe.reserve(bytes.size() + bytes.size() / 2);
    for (const char zeichen : bytes) {
        const auto byte = static_cast<unsigned char>(zeichen);
        haengeAn(ausgabe, byte >= 0x80 && byte < 0xA0 ? windows1252Oben[byte - 0x80] : byte);
    }
    return ausgabe;
}

constexpr std::string_view byteReihenfolge = "\xEF\xBB\xBF";

std::string utf8OderWindows1252(std::string_view bytes) {
    if (!istGueltigesUtf8(bytes)) return windows1252NachUtf8(bytes);
    if (bytes.substr(0, byteReihenfolge.size()) == byteReihenfolge) {
        bytes.remove_prefix(byteReihenfolge.size());
    }
    return std::string(bytes);
}

// The length of the UTF-8 sequence at `text[stelle]` and whether it is well-formed; when it is
// not, the length of its maximal ill-formed subpart (at least 1).
struct Folge {
    bool gueltig;
    std::size_t laenge;
};

Folge folgeAn(std::string_view text, std::size_t stelle) {
    const auto erstes = static_cast<unsigned char>(text[stelle]);
    if (erstes < 0x80) return {true, 1};
    std::size_t folgebytes = 0;
    unsigned char unten = 0x80;
    unsigned char oben = 0xBF;
    if (erstes >= 0xC2 && erstes <= 0xDF) {
        folgebytes = 1;
    } else if (erstes >= 0xE0 && erstes <= 0xEF) {
        folgebytes = 2;
        if (erstes == 0xE0) unten = 0xA0;  // overlong
        if (erstes == 0xED) oben = 0x9F;   // surrogates
    } else if (erstes >= 0xF0 && erstes <= 0xF4) {
        folgebytes = 3;
        if (erstes == 0xF0) unten = 0x90;  // overlong
        if (erstes == 0xF4) oben = 0x8F;   // above U+10FFFF
    } else {
        return {false, 1};
    }
    for (std::size_t i = 1; i <= folgebytes; ++i) {
        if (stelle + i >= text.size()) return {false, i};
        const auto byte = static_cast<unsigned char>(text[stelle + i]);
        if (byte < unten || byte > oben) return {false, i};
        unten = 0x80;
        oben = 0xBF;
    }
    return {true, folgebytes + 1};
}

Einordnung einordnen(const std::string& name) {
    if (name.empty()) return alsUtf8;
    if (const auto eintrag = alias(name)) return *eintrag;
    if (name.size() > 2 && name.starts_with("X-")) {
        if (const auto eintrag = alias(std::string_view(name).substr(2))) return *eintrag;
    }
    return mitIconv(name);
}

}  // namespace

std::string nachUtf8(std::string_view bytes, std::string_view zeichensatz) {
    if (bytes.empty()) return {};
    const std::string name = normalisiert(zeichensatz);
    const Einordnung einordnung = einordnen(name);
    if (einordnung.lesart == Lesart::utf8OderWindows1252) return utf8OderWindows1252(bytes);
    if (einordnung.lesart == Lesart::windows1252) return windows1252NachUtf8(bytes);

    iconv_t gewaehlt = nullptr;
    if (istBrauchbarerName(einordnung.name)) gewaehlt = umwandler(std::string(einordnung.name));
    if (!gewaehlt && name.starts_with("X-") && istBrauchbarerName(name.substr(2))) {
        gewaehlt = umwandler(name.substr(2));
    }
    // An unknown label says nothing about the bytes; valid UTF-8 is then far likelier to be meant
    // than a Windows-1252 reading of it.
    if (!gewaehlt) return utf8OderWindows1252(bytes);
    std::string ausgabe = umwandeln(gewaehlt, bytes);
    if (ausgabe.empty()) return windows1252NachUtf8(bytes);
    if (std::string_view(ausgabe).starts_with(byteReihenfolge)) {
        ausgabe.erase(0, byteReihenfolge.size());
    }
    // iconv writes valid UTF-8 for what it decodes; this only guards the promise above.
    if (!istGueltigesUtf8(ausgabe)) return gueltigesUtf8(ausgabe);
    return ausgabe;
}

bool istGueltigesUtf8(std::string_view text) {
    std::size_t stelle = 0;
    while (stelle < text.size()) {
        if (static_cast<unsigned char>(text[stelle]) < 0x80) {
            ++stelle;
            continue;
        }
        const Folge folge = folgeAn(text, stelle);
        if (!folge.gueltig) return false;
        stelle += folge.laenge;
    }
    return true;
}

std::string gueltigesUtf8(std::string_view text) {
    constexpr std::string_view ersatz = "\xEF\xBF\xBD";
    std::string ausgabe;
    ausgabe.reserve(text.size());
    std::size_t stelle = 0;
    while (stelle < text.size()) {
        const Folge folge = folgeAn(text, stelle);
        if (folge.gueltig) {
            ausgabe.append(text.substr(stelle, folge.laenge));
        } else {
            ausgabe += ersatz;
        }
        stelle += folge.laenge;
    }
    return ausgabe;
}

}  // namespace nevlo
