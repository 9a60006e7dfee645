/*
 * Runs the operator and scheduler commands. "version" and help answer before anything is loaded.
 * Every other mode first loads the configuration from the web folder and prepares the data folder,
 * then prints the folder path or runs one of the table's job lists. Jobs run in table order,
 * writing output to `aus` and failures to `fehler`.
 */
#include "rahmen/Kommandozeile.h"

#include "Version.h"

namespace nevlo {

namespace {

// Every job gets the same configuration, data folder and output stream. Only std::exception is
// caught here, so a failing job changes neither the loop nor the exit status of the command.
void auftraegeAusfuehren(const std::vector<Auftrag>& auftraege, const Konfiguration& konfiguration,
                         const Datenordner& datenordner, std::ostream& aus, std::ostream& fehler) {
    // One failing job must not keep the others from their turn; each records its own failures.
    for (const Auftrag& auftrag : auftraege) {
        try {
            auftrag(konfiguration, datenordner, aus);
        } catch (const std::exception& f) {
            fehler << "nevlo-mail: Auftrag fehlgeschlagen: " << f.what() << '\n';
        }
    }
}

}  // namespace

std::string hilfetext(std::string_view programm) {
    std::string text = "Nevlo Mail ";
    text += NEVLO_MAIL_VERSION;
    // Each usage line is prefixed with the given program name, so every raw string begins with the
    // rest of one line and ends with the indentation for the next name.
    text += "\n\nAufruf:\n  ";
    text += programm;
    text += R"( serve [--web ORDNER] [--listen ADRESSE:PORT] [--threads N]
             [--tls-cert DATEI --tls-key DATEI]
      eigener HTTP-Server (Standard 127.0.0.1:8080; Port 0 wählt einen freien)
  )";
    text += programm;
    text += R"( datenordner     gibt den Datenordner aus
  )";
    text += programm;
    text += R"( sicherung       fällige Mailsicherungen (jede Minute per cron)
  )";
    text += programm;
    text += R"( mitteilungen    fällige Mitteilungen, Erinnerungen, Kalender (jede Minute)
  )";
    text += programm;
    text += R"( version         gibt die Version aus

Mit GATEWAY_INTERFACE in der Umgebung beantwortet das Programm eine CGI-Anfrage.
)";
    return text;
}

int kommandozeile(const Rahmen& rahmen, const std::vector<std::string>& argumente,
                  std::ostream& aus, std::ostream& fehler) {
    // No argument gives an empty mode that matches no branch below. The configuration is still
    // loaded and the data folder prepared before 0 is returned.
    const std::string modus = argumente.empty() ? std::string() : argumente.front();
    if (modus == "version") {
        aus << NEVLO_MAIL_VERSION << '\n';
        return 0;
    }
    if (modus == "--help" || modus == "-h" || modus == "hilfe") {
        // The help text names the program as nevlo-mail whatever argv[0] was.
        aus << hilfetext("nevlo-mail");
        return 0;
    }

    std::optional<Konfiguration> konfiguration;
    // A configuration that cannot be read is the only path that returns 1. The message carries the
    // exception text.
    try {
        konfiguration = Konfiguration::lade(rahmen.webOrdner());
    } catch (const std::exception& f) {
        fehler << "nevlo-mail: " << f.what() << '\n';
        return 1;
    }
    const Datenordner datenordner(konfiguration->datenordner());
    // This runs before any mode is chosen, so the printed path and every job see the data folder
    // after vorbereiten has run.
    datenordner.vorbereiten(rahmen.webOrdner());

    if (modus == "datenordner") {
        aus << datenordner.pfad().string() << '\n';
    } else if (modus == "sicherung") {
        auftraegeAusfuehren(rahmen.tabelle().sicherungsauftraege(), *konfiguration, datenordner,
                            aus, fehler);
    } else if (modus == "mitteilungen") {
        auftraegeAusfuehren(rahmen.tabelle().mitteilungsauftraege(), *konfiguration, datenordner,
                            aus, fehler);
    }
    return 0;
}

}  // namespace nevlo
