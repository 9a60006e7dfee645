/*
 * Parses the date forms of mail headers and of IMAP into a Zeitangabe of UTC seconds since 1970
 * plus the written offset in minutes, and writes UTC seconds back in the IMAP form. Each parser
 * walks a string_view `rest` through small verbrauche helpers that advance it only past what they
 * accept and return nullopt otherwise. The pieces then go to zusammensetzen, which checks ranges
 * and turns the date into seconds through tageSeit1970; imapDatum goes the other way through
 * kalendertag. datumLesen tries the strict IMAP form before the looser mail form.
 */
#include "MailDatum.h"

#include "grundlagen/Text.h"

#include <array>
#include <cstdio>

namespace nevlo {

namespace {

// Lower case; matching goes through gleichOhneGross, so "JUL" and "Jul" both match.
constexpr std::array<std::string_view, 12> monate = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 12> monateLang = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};
constexpr std::array<std::string_view, 7> tage = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr std::array<std::string_view, 7> tageLang = {"monday", "tuesday",  "wednesday", "thursday",
                                                      "friday", "saturday", "sunday"};
// Used only for output; parsing uses the lower-case tables.
constexpr std::array<std::string_view, 12> monatsnamenImap = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Zonenname {
    std::string_view name;
    int stunden;
};
// Hour offsets of the named zones; verbraucheZone multiplies by 60, so "EST" gives -300 minutes.
constexpr std::array<Zonenname, 14> zonennamen = {{{"ut", 0},
                                                   {"utc", 0},
                                                   {"gmt", 0},
                                                   {"z", 0},
                                                   {"est", -5},
                                                   {"edt", -4},
                                                   {"cst", -6},
                                                   {"cdt", -5},
                                                   {"mst", -7},
                                                   {"mdt", -6},
                                                   {"pst", -8},
                                                   {"pdt", -7},
                                                   {"ast", -4},
                                                   {"adt", -3}}};

bool istBuchstabe(char zeichen) {
    return (zeichen >= 'a' && zeichen <= 'z') || (zeichen >= 'A' && zeichen <= 'Z');
}
bool istZiffer(char zeichen) {
    return zeichen >= '0' && zeichen <= '9';
}
bool istLeer(char zeichen) {
    return zeichen == ' ' || zeichen == '\t' || zeichen == '\r' || zeichen == '\n';
}

void ueberspringeLeer(std::string_view& rest) {
    while (!rest.empty() && istLeer(rest.front()))
        rest.remove_prefix(1);
}

// Takes the longest run of ASCII letters, possibly empty, and leaves digits and punctuation in
// place.
std::string_view verbraucheWort(std::string_view& rest) {
    std::size_t laenge = 0;
    while (laenge < rest.size() && istBuchstabe(rest[laenge]))
        ++laenge;
    const auto wort = rest.substr(0, laenge);
    rest.remove_prefix(laenge);
    return wort;
}

// Between `mindestens` and `hoechstens` digits.
std::optional<int> verbraucheZiffern(std::string_view& rest, std::size_t mindestens,
                                     std::size_t hoechstens) {
    // A run longer than hoechstens fails outright instead of stopping early: with limits 2 and 4,
    // "20031" gives nullopt, not 2003. On failure rest is left unchanged.
    std::size_t laenge = 0;
    int wert = 0;
    while (laenge < rest.size() && istZiffer(rest[laenge])) {
        if (laenge == hoechstens) return std::nullopt;
        wert = wert * 10 + (rest[laenge] - '0');
        ++laenge;
    }
    if (laenge < mindestens) return std::nullopt;
    rest.remove_prefix(laenge);
    return wert;
}

template <std::size_t N>
std::optional<int> stelleIn(const std::array<std::string_view, N>& namen, std::string_view wort) {
    for (std::size_t i = 0; i < N; ++i) {
        if (gleichOhneGross(namen[i], wort)) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<int> monatAus(std::string_view wort) {
    // Gives a 1-based month: "Jan" and "January" both give 1.
    if (const auto monat = stelleIn(monate, wort)) return *monat + 1;
    if (const auto monat = stelleIn(monateLang, wort)) return *monat + 1;
    return std::nullopt;
}

bool istSchaltjahr(std::int64_t jahr) {
    // For example, 2000 and 2024 are leap years and 1900 is not.
    return (jahr % 4 == 0 && jahr % 100 != 0) || jahr % 400 == 0;
}

int tageImMonat(std::int64_t jahr, int monat) {
    constexpr std::array<int, 12> laengen = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // monat must be 1..12; callers only pass months taken from the name tables.
    return monat == 2 && istSchaltjahr(jahr) ? 29 : laengen[static_cast<std::size_t>(monat - 1)];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
std::int64_t tageSeit1970(std::int64_t jahr, int monat, int tag) {
    // Counts years from March so the leap day falls at the end of a year; 146097 is the number of
    // days in 400 Gregorian years. For (1970, 1, 1), jahr becomes 1969, aera 4, jahrDerAera 369,
    // tagDesJahres 306 and tagDerAera 135080, and 4 * 146097 + 135080 - 719468 = 0.
    jahr -= monat <= 2;
    // Floor division, so negative years land in the previous era.
    const std::int64_t aera = (jahr >= 0 ? jahr : jahr - 399) / 400;
    const std::int64_t jahrDerAera = jahr - aera * 400;
    // Day within the March-based year: March gives (153 * 0 + 2) / 5 = 0, January gives (153 * 10
    // + 2) / 5 = 306.
    const std::int64_t tagDesJahres = (153 * (monat + (monat > 2 ? -3 : 9)) + 2) / 5 + tag - 1;
    const std::int64_t tagDerAera =
        jahrDerAera * 365 + jahrDerAera / 4 - jahrDerAera / 100 + tagDesJahres;
    return aera * 146097 + tagDerAera - 719468;
}

struct Kalendertag {
    std::int64_t jahr;
    int monat;
    int tag;
};

// Inverse of tageSeit1970: for 0 it finds era 4, day of era 135080, year of era 369, day of year
// 306 and month index 10, and returns 1970-01-01. The (monat <= 2) term moves January and February
// back into the calendar year they belong to.
Kalendertag kalendertag(std::int64_t tageSeit) {
    tageSeit += 719468;
    const std::int64_t aera = (tageSeit >= 0 ? tageSeit : tageSeit - 146096) / 146097;
    const std::int64_t tagDerAera = tageSeit - aera * 146097;
    const std::int64_t jahrDerAera =
        (tagDerAera - tagDerAera / 1460 + tagDerAera / 36524 - tagDerAera / 146096) / 365;
    const std::int64_t tagDesJahres =
        tagDerAera - (365 * jahrDerAera + jahrDerAera / 4 - jahrDerAera / 100);
    const std::int64_t monatsIndex = (5 * tagDesJahres + 2) / 153;
    const int tag = static_cast<int>(tagDesJahres - (153 * monatsIndex + 2) / 5 + 1);
    const int monat = static_cast<int>(monatsIndex < 10 ? monatsIndex + 3 : monatsIndex - 9);
    return {jahrDerAera + aera * 400 + (monat <= 2), monat, tag};
}

struct Uhrzeit {
    int stunde;
    int minute;
    int sekunde;
};

std::optional<Zeitangabe> zusammensetzen(std::int64_t jahr, int monat, int tag, Uhrzeit zeit,
                                         int versatzMinuten) {
    // A year above 9999 is rejected and the day is checked against its month, so 29 Feb 1900 fails
    // while 29 Feb 2000 passes; monat must already be 1..12.
    if (jahr > 9999 || tag < 1 || tag > tageImMonat(jahr, monat)) return std::nullopt;
    if (zeit.stunde > 23 || zeit.minute > 59 || zeit.sekunde > 60) return std::nullopt;
    // Unix time has no leap seconds; staying in the same minute keeps the date as written.
    const int sekunde = zeit.sekunde == 60 ? 59 : zeit.sekunde;
    // The offset is subtracted to reach UTC: 10:00 at +0200 gives 08:00 UTC, and 1970-01-01 00:00
    // at +0100 gives -3600.
    const std::int64_t sekunden = tageSeit1970(jahr, monat, tag) * 86400 + zeit.stunde * 3600 +
                                  zeit.minute * 60 + sekunde - std::int64_t{versatzMinuten} * 60;
    return Zeitangabe{sekunden, versatzMinuten};
}

// "hh:mm:ss", or "hh:mm" when `ohneSekunden`; the hour with one or two digits.
std::optional<Uhrzeit> verbraucheUhrzeit(std::string_view& rest, bool ohneSekunden) {
    // The hour takes one or two digits, minutes and seconds exactly two: "9:05" and "09:05:30"
    // pass, "9:5" fails.
    const auto stunde = verbraucheZiffern(rest, 1, 2);
    if (!stunde || !verbrauche(rest, ":")) return std::nullopt;
    const auto minute = verbraucheZiffern(rest, 2, 2);
    if (!minute) return std::nullopt;
    int sekunde = 0;
    // Without ohneSekunden a colon must follow the minutes, so "09:05" alone fails. With it,
    // seconds are read only when a colon is there.
    if (!ohneSekunden && rest.substr(0, 1) != ":") return std::nullopt;
    if (verbrauche(rest, ":")) {
        const auto gelesen = verbraucheZiffern(rest, 2, 2);
        if (!gelesen) return std::nullopt;
        sekunde = *gelesen;
    }
    return Uhrzeit{*stunde, *minute, sekunde};
}

// "+hhmm" / "-hhmm" in minutes.
std::optional<int> verbraucheVersatz(std::string_view& rest) {
    if (rest.empty() || (rest.front() != '+' && rest.front() != '-')) return std::nullopt;
    const int vorzeichen = rest.front() == '-' ? -1 : 1;
    // Works on a copy, so a failed offset leaves rest untouched and verbraucheZone can still try a
    // zone name.
    std::string_view versuch = rest.substr(1);
    const auto ziffern = verbraucheZiffern(versuch, 4, 4);
    // Hours over 23 or minutes over 59 fail; "-0130" gives -(1 * 60 + 30) = -90.
    if (!ziffern || *ziffern / 100 > 23 || *ziffern % 100 > 59) return std::nullopt;
    rest = versuch;
    return vorzeichen * (*ziffern / 100 * 60 + *ziffern % 100);
}

std::optional<int> verbraucheZone(std::string_view& rest) {
    if (const auto versatz = verbraucheVersatz(rest)) return versatz;
    // An empty word, as when no zone follows the time, matches nothing and the date fails.
    const auto wort = verbraucheWort(rest);
    for (const auto& zone : zonennamen) {
        if (gleichOhneGross(zone.name, wort)) return zone.stunden * 60;
    }
    // The military letters (all but J) were defined with their signs reversed, so no offset
    // read from one can be trusted.
    if (wort.size() == 1 && kleinAscii(wort.front()) != 'j') return 0;
    return std::nullopt;
}

// The text with every comment, nested ones included, replaced by a blank. An unclosed comment
// runs to the end.
std::string ohneKommentare(std::string_view text) {
    std::string ergebnis;
    ergebnis.reserve(text.size());
    int tiefe = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char zeichen = text[i];
        // Inside a comment a backslash skips the next character, so "\)" does not close it;
        // outside a comment, backslashes are copied.
        if (tiefe > 0 && zeichen == '\\') {
            ++i;
        } else if (zeichen == '(') {
            // Only the outermost "(" emits the blank, so "Tue,(x (y))1 Jul" becomes "Tue, 1 Jul".
            if (tiefe++ == 0) ergebnis += ' ';
        } else if (zeichen == ')' && tiefe > 0) {
            --tiefe;
        } else if (tiefe == 0) {
            ergebnis += zeichen;
        }
    }
    return ergebnis;
}

// Accepts blanks, a dash, or both, and reports whether either was there: " - ", "-" and " " pass,
// while "1Jul" has neither and fails.
bool verbraucheTrenner(std::string_view& rest) {
    const bool leer = !rest.empty() && istLeer(rest.front());
    ueberspringeLeer(rest);
    if (verbrauche(rest, "-")) {
        ueberspringeLeer(rest);
        return true;
    }
    return leer;
}

}  // namespace

std::optional<Zeitangabe> mailDatumLesen(std::string_view text) {
    const std::string ohne = ohneKommentare(text);
    std::string_view rest = ohne;
    ueberspringeLeer(rest);
    // The weekday is optional, but a leading word that is no day name, short or long, rejects the
    // whole text; the comma after it is optional too.
    if (!rest.empty() && istBuchstabe(rest.front())) {
        const auto wort = verbraucheWort(rest);
        if (!stelleIn(tage, wort) && !stelleIn(tageLang, wort)) return std::nullopt;
        ueberspringeLeer(rest);
        verbrauche(rest, ",");
        ueberspringeLeer(rest);
    }
    const auto tag = verbraucheZiffern(rest, 1, 2);
    if (!tag || !verbraucheTrenner(rest)) return std::nullopt;
    const auto monat = monatAus(verbraucheWort(rest));
    if (!monat || !verbraucheTrenner(rest)) return std::nullopt;
    const auto jahrZiffernAnfang = rest.size();
    // Two to four digits; how many were read decides the century below.
    auto jahr = verbraucheZiffern(rest, 2, 4);
    if (!jahr) return std::nullopt;
    const auto jahrZiffern = jahrZiffernAnfang - rest.size();
    // "03" gives 2003, "99" gives 1999, and a three-digit "103" gives 2003.
    if (jahrZiffern == 2) *jahr += *jahr < 50 ? 2000 : 1900;
    if (jahrZiffern == 3) *jahr += 1900;
    ueberspringeLeer(rest);
    // Seconds may be left out here, unlike in the IMAP form.
    const auto zeit = verbraucheUhrzeit(rest, true);
    if (!zeit) return std::nullopt;
    ueberspringeLeer(rest);
    // Whatever follows the zone is not inspected.
    const auto versatz = verbraucheZone(rest);
    if (!versatz) return std::nullopt;
    return zusammensetzen(*jahr, *monat, *tag, *zeit, *versatz);
}

std::optional<Zeitangabe> imapDatumLesen(std::string_view text) {
    std::string_view rest = text;
    // One leading blank is allowed, for a day written as " 1".
    verbrauche(rest, " ");
    const auto tag = verbraucheZiffern(rest, 1, 2);
    if (!tag || !verbrauche(rest, "-") || rest.size() < 3) return std::nullopt;
    // The month is exactly three letters compared without regard to case, and the year below must
    // have four digits.
    const auto monat = stelleIn(monate, rest.substr(0, 3));
    rest.remove_prefix(3);
    if (!monat || !verbrauche(rest, "-")) return std::nullopt;
    const auto jahr = verbraucheZiffern(rest, 4, 4);
    if (!jahr || !verbrauche(rest, " ")) return std::nullopt;
    const auto zeit = verbraucheUhrzeit(rest, false);
    if (!zeit || !verbrauche(rest, " ")) return std::nullopt;
    const auto versatz = verbraucheVersatz(rest);
    // Nothing may follow the offset, and it must be numeric; zone names are not accepted here.
    if (!versatz || !rest.empty()) return std::nullopt;
    // The index from stelleIn is 0-based, hence the + 1.
    return zusammensetzen(*jahr, *monat + 1, *tag, *zeit, *versatz);
}

std::optional<Zeitangabe> datumLesen(std::string_view text) {
    // Text the strict IMAP parser rejects goes to the looser mail parser.
    if (auto datum = imapDatumLesen(text)) return datum;
    return mailDatumLesen(text);
}

std::string imapDatum(std::int64_t sekunden, int versatzMinuten) {
    // Works in the written local time, so the fields printed are those at the given offset.
    const std::int64_t ortszeit = sekunden + std::int64_t{versatzMinuten} * 60;
    std::int64_t tageSeit = ortszeit / 86400;
    std::int64_t imTag = ortszeit % 86400;
    // C++ division truncates toward zero; this turns it into floor. For example, ortszeit -3600
    // gives day -1 and 82800 seconds, printed as 31-Dec-1969 23:00:00.
    if (imTag < 0) {
        imTag += 86400;
        --tageSeit;
    }
    const auto datum = kalendertag(tageSeit);
    const int betrag = versatzMinuten < 0 ? -versatzMinuten : versatzMinuten;
    char puffer[64];
    // The day is padded to two digits ("01-Jul-2003"), which imapDatumLesen reads back. An offset
    // of 0 prints as "+0000" and one of -90 minutes as "-0130".
    std::snprintf(puffer, sizeof puffer, "%02d-%s-%04lld %02d:%02d:%02d %c%02d%02d", datum.tag,
                  monatsnamenImap[static_cast<std::size_t>(datum.monat - 1)].data(),
                  static_cast<long long>(datum.jahr), static_cast<int>(imTag / 3600),
                  static_cast<int>(imTag / 60 % 60), static_cast<int>(imTag % 60),
                  versatzMinuten < 0 ? '-' : '+', betrag / 60, betrag % 60);
    return puffer;
}

}  // namespace nevlo
