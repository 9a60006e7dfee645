// Times the IMAP client against a bare client fetching the same items from the same Dovecot in the
// same run:
//   - flaggenListe of the whole INBOX, and kopfListe over every UID in pieces of 250, against
//     python's imaplib sending the same UID FETCH commands;
//   - ordner (LIST, then the STATUS commands sent together) against one STATUS at a time, awaited
//     before the next: by imaplib, and by a plain loop over the connection layer, which differs
//     from `ordner` only in not sending the STATUS commands together.
// Sign-in is outside every measurement, and so is each session's first folder listing (Dovecot's
// new imap process opens its indexes then). Round 0 warms Dovecot's caches and is not counted.
//
//   imap-bench PORT BENUTZER KENNWORT GRUNDLINIE.PY [RUNDEN]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "Imap.h"
#include "grundlagen/Verbindung.h"

namespace {

using namespace nevlo;
using Uhr = std::chrono::steady_clock;

constexpr std::size_t stueckGroesse = 250;

struct Zugang {
    int port = 0;
    std::string benutzer;
    std::string kennwort;
};

double msSeit(Uhr::time_point start) {
    return std::chrono::duration<double, std::milli>(Uhr::now() - start).count();
}

// The processor time this process has used so far, in milliseconds.
double cpuMs() {
    timespec zeit{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &zeit);
    return static_cast<double>(zeit.tv_sec) * 1000 + static_cast<double>(zeit.tv_nsec) / 1e6;
}

std::unique_ptr<Imap> anmelden(const Zugang& zugang) {
    auto imap = std::make_unique<Imap>(ImapZiel{.host = "127.0.0.1",
                                                .port = zugang.port,
                                                .sicher = "keine",
                                                .frist = 60,
                                                .pruefen = true,
                                                .lokalErlaubt = true});
    imap->anmelden(zugang.benutzer, zugang.kennwort);
    return imap;
}

// One round of our client: milliseconds by measurement, and what each saw.
std::map<std::string, double> eigeneRunde(const Zugang& zugang) {
    std::map<std::string, double> ergebnis;
    auto imap = anmelden(zugang);
    const auto anzahl = imap->waehlen("INBOX", false).anzahl;

    auto start = Uhr::now();
    const auto flaggen = imap->flaggenListe(anzahl);
    ergebnis["flaggen"] = msSeit(start);
    ergebnis["flaggenZeilen"] = static_cast<double>(flaggen.size());

    std::vector<std::int64_t> uids;
    std::size_t koepfe = 0;
    const double cpuVorher = cpuMs();
    start = Uhr::now();
    for (std::uint64_t erste = 1; erste <= anzahl; erste += stueckGroesse) {
        uids.clear();
        for (std::uint64_t uid = erste; uid < erste + stueckGroesse && uid <= anzahl; ++uid)
            uids.push_back(static_cast<std::int64_t>(uid));
        koepfe += imap->kopfListe(uids).size();
    }
    ergebnis["koepfe"] = msSeit(start);
    ergebnis["koepfeCpu"] = cpuMs() - cpuVorher;
    ergebnis["kopfZeilen"] = static_cast<double>(koepfe);

    imap->ordner();  // the session's first look at every folder costs more; not measured
    start = Uhr::now();
    const auto ordner = imap->ordner();
    ergebnis["ordner"] = msSeit(start);
    ergebnis["ordnerZahl"] = static_cast<double>(
        std::count_if(ordner.begin(), ordner.end(), [](const auto& o) { return o.waehlbar; }));
    imap->abmelden();
    return ergebnis;
}

// Reads up to the line tagged `tag`; the untagged lines before it.
std::vector<std::string> bisMarke(Verbindung& verbindung, const std::string& tag) {
    std::vector<std::string> zeilen;
    for (;;) {
        auto zeile = verbindung.zeile();
        if (zeile.starts_with(tag + " ")) {
            if (zeile.compare(tag.size() + 1, 2, "OK") != 0) throw std::runtime_error(zeile);
            return zeilen;
        }
        zeilen.push_back(std::move(zeile));
    }
}

// LIST, then STATUS for each selectable folder, each answer read before the next is sent. The
// benchmark's folder names are plain atoms.
double statusEinzeln(const Zugang& zugang, std::size_t& ordnerZahl) {
    auto verbindung = Verbindung::oeffnen({.host = "127.0.0.1",
                                           .port = zugang.port,
                                           .sicherheit = Sicherheit::Keine,
                                           .frist = std::chrono::seconds(60),
                                           .pruefen = true,
                                           .lokalErlaubt = true});
    verbindung.zeile();
    verbindung.schreiben("a LOGIN " + zugang.benutzer + " " + zugang.kennwort + "\r\n");
    bisMarke(verbindung, "a");
    // INBOX selected as in the other two sessions: Dovecot answers STATUS INBOX from the open
    // folder then, about twice as fast over the whole listing.
    verbindung.schreiben("x SELECT INBOX\r\n");
    bisMarke(verbindung, "x");
    std::size_t nummer = 0;
    const auto durchgang = [&] {
        const auto start = Uhr::now();
        verbindung.schreiben("b LIST \"\" \"*\"\r\n");
        ordnerZahl = 0;
        for (const auto& zeile : bisMarke(verbindung, "b")) {
            if (zeile.find("\\Noselect") != std::string::npos) continue;
            const auto name = zeile.substr(zeile.rfind(' ') + 1);
            std::string tag = "s";  // appended: GCC 12 warns falsely on "s" + … (-Wrestrict)
            tag += std::to_string(++nummer);
            verbindung.schreiben(tag + " STATUS " + name + " (MESSAGES UNSEEN UIDVALIDITY)\r\n");
            bisMarke(verbindung, tag);
            ++ordnerZahl;
        }
        return msSeit(start);
    };
    durchgang();  // as for the others: the first look is not measured
    const double ms = durchgang();
    verbindung.schreiben("z LOGOUT\r\n");
    return ms;
}

std::map<std::string, double> grundlinienRunde(const Zugang& zugang, const std::string& skript) {
    const std::string befehl = "/usr/bin/python3 " + skript + " " + std::to_string(zugang.port) +
                               " " + zugang.benutzer + " " + zugang.kennwort + " " +
                               std::to_string(stueckGroesse);
    FILE* rohr = ::popen(befehl.c_str(), "r");
    if (rohr == nullptr) throw std::runtime_error("popen");
    std::string ausgabe;
    char puffer[4096];
    while (const auto n = std::fread(puffer, 1, sizeof puffer, rohr))
        ausgabe.append(puffer, n);
    if (::pclose(rohr) != 0) throw std::runtime_error("grundlinie.py: " + ausgabe);
    std::map<std::string, double> ergebnis;
    const auto werte = nlohmann::json::parse(ausgabe);
    for (const auto& [name, wert] : werte.items()) {
        const bool zahl = name.ends_with("Zeilen") || name == "ordnerZahl";
        ergebnis[name] = wert.get<double>() * (zahl ? 1.0 : 1000.0);  // seconds to ms
    }
    return ergebnis;
}

double median(std::vector<double> werte) {
    std::sort(werte.begin(), werte.end());
    const auto mitte = werte.size() / 2;
    return werte.size() % 2 ? werte[mitte] : (werte[mitte - 1] + werte[mitte]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "imap-bench PORT BENUTZER KENNWORT GRUNDLINIE.PY [RUNDEN]\n";
        return 2;
    }
    const Zugang zugang{std::atoi(argv[1]), argv[2], argv[3]};
    const std::string skript = argv[4];
    const int runden = std::max(1, argc > 5 ? std::atoi(argv[5]) : 7);

    std::map<std::string, std::vector<double>> eigen, imaplib, einzeln;
    std::map<std::string, double> zaehlung;
    for (int runde = 0; runde <= runden; ++runde) {
        // Who goes first alternates, so that neither side always meets the state the other left.
        std::map<std::string, double> e, g;
        if (runde % 2 == 0) {
            e = eigeneRunde(zugang);
            g = grundlinienRunde(zugang, skript);
        } else {
            g = grundlinienRunde(zugang, skript);
            e = eigeneRunde(zugang);
        }
        std::size_t ordnerZahl = 0;
        const double s = statusEinzeln(zugang, ordnerZahl);
        for (const auto* zahl : {"flaggenZeilen", "kopfZeilen", "ordnerZahl"}) {
            if (e.at(zahl) != g.at(zahl)) {
                std::cerr << zahl << ": eigen " << e.at(zahl) << ", imaplib " << g.at(zahl) << "\n";
                return 1;
            }
        }
        if (static_cast<double>(ordnerZahl) != e.at("ordnerZahl")) {
            std::cerr << "Ordner: eigen " << e.at("ordnerZahl") << ", einzeln " << ordnerZahl
                      << "\n";
            return 1;
        }
        zaehlung = e;
        if (runde == 0) continue;
        for (const auto* messung : {"flaggen", "koepfe", "koepfeCpu", "ordner"}) {
            eigen[messung].push_back(e.at(messung));
            imaplib[messung].push_back(g.at(messung));
        }
        einzeln["ordner"].push_back(s);
    }

    std::printf(
        "IMAP gegen Dovecot: %.0f Nachrichten, %.0f wählbare Ordner; Median aus %d Runden\n\n",
        zaehlung["flaggenZeilen"], zaehlung["ordnerZahl"], runden);
    std::printf("%-44s %12s %12s %10s\n", "Messung", "Imap ms", "Grundl. ms", "Imap/Gr.");
    auto zeile = [](const char* name, double wir, double grundlinie) {
        std::printf("%-44s %12.1f %12.1f %10.2f\n", name, wir, grundlinie, wir / grundlinie);
    };
    zeile("flaggenListe 1:*  / imaplib", median(eigen["flaggen"]), median(imaplib["flaggen"]));
    zeile("kopfListe je 250  / imaplib", median(eigen["koepfe"]), median(imaplib["koepfe"]));
    zeile("  davon Rechenzeit des Klienten", median(eigen["koepfeCpu"]),
          median(imaplib["koepfeCpu"]));
    zeile("ordner gebündelt  / imaplib STATUS einzeln", median(eigen["ordner"]),
          median(imaplib["ordner"]));
    zeile("ordner gebündelt  / C++ STATUS einzeln", median(eigen["ordner"]),
          median(einzeln["ordner"]));
    return 0;
}
