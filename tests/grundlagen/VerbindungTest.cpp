// The connection layer against the Dovecot of tests/dienste/, and against small scripted peers
// (gegenstelle.py) for the faults Dovecot does not produce on demand.
#include "grundlagen/Verbindung.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "grundlagen/Dateideskriptor.h"
#include "grundlagen/Krypto.h"
#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using Art = VerbindungsFehler::Art;
using namespace std::chrono_literals;

std::string umgebung(const char* name) {
    const char* wert = std::getenv(name);
    return wert == nullptr ? std::string() : std::string(wert);
}

int umgebungZahl(const char* name) {
    return std::atoi(umgebung(name).c_str());
}

Verbindungsziel ziel(const std::string& host, int port, Sicherheit sicherheit,
                     bool pruefen = true) {
    return {.host = host,
            .port = port,
            .sicherheit = sicherheit,
            .frist = 10s,
            .pruefen = pruefen,
            .lokalErlaubt = true};
}

// Runs `code` and returns the VerbindungsFehler it throws; the test fails if it throws none.
template <typename Code>
std::optional<VerbindungsFehler> fehlerVon(Code code) {
    try {
        code();
    } catch (const VerbindungsFehler& fehler) {
        return fehler;
    }
    ADD_FAILURE() << "kein VerbindungsFehler";
    return std::nullopt;
}

// Sends one tagged IMAP command and reads up to its tagged answer, which it returns.
std::string imapBefehl(Verbindung& verbindung, const std::string& tag, const std::string& befehl) {
    verbindung.schreiben(tag + " " + befehl + "\r\n");
    for (;;) {
        std::string zeile = verbindung.zeile();
        if (zeile.rfind(tag + " ", 0) == 0) return zeile;
    }
}

// LOGIN with both values as synchronising literals, as the mail client will send it.
std::string anmelden(Verbindung& verbindung, const std::string& benutzer,
                     const std::string& kennwort) {
    verbindung.schreiben("L LOGIN {" + std::to_string(benutzer.size()) + "}\r\n");
    EXPECT_THAT(verbindung.zeile(), StartsWith("+"));
    verbindung.schreiben(benutzer + " {" + std::to_string(kennwort.size()) + "}\r\n");
    EXPECT_THAT(verbindung.zeile(), StartsWith("+"));
    verbindung.schreiben(kennwort + "\r\n");
    for (;;) {
        std::string zeile = verbindung.zeile();
        if (zeile.rfind("L ", 0) == 0) return zeile;
    }
}

class VerbindungTest : public testing::Test {
protected:
    void SetUp() override {
        if (umgebung("NEVLO_TEST_IMAP_PORT").empty()) {
            if (umgebung("NEVLO_TEST_OHNE_DIENSTE") == "1") GTEST_SKIP() << "ohne Dienste";
            FAIL() << "NEVLO_TEST_IMAP_PORT fehlt: tests/dienste/dienste.sh start BASIS BUILD "
                      "starten und BASIS/umgebung.sh einlesen";
        }
        ::setenv("NEVLO_MAIL_ZUSATZ_CA", umgebung("NEVLO_TEST_IMAP_CA").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("NEVLO_MAIL_ZUSATZ_CA"); }

    const std::string host_ = umgebung("NEVLO_TEST_IMAP_HOST");
    const std::string name_ = umgebung("NEVLO_TEST_IMAP_NAME");
    const int port_ = umgebungZahl("NEVLO_TEST_IMAP_PORT");
    const int sslPort_ = umgebungZahl("NEVLO_TEST_IMAP_SSL_PORT");
    const std::string tlsOrdner_ = umgebung("NEVLO_TEST_TLS_ORDNER");
};

// A scripted peer from gegenstelle.py, killed at the end of the test.
class Gegenstelle {
public:
    explicit Gegenstelle(std::vector<std::string> argumente)
        : prozess_([&] {
              argumente.insert(argumente.begin(), {"/usr/bin/python3", NEVLO_GEGENSTELLE});
              return argumente;
          }()) {
        const auto zeile = prozess_.zeile();
        if (zeile) port_ = std::atoi(zeile->c_str());
        if (port_ <= 0) ADD_FAILURE() << "gegenstelle.py meldet keinen Port";
    }
    int port() const { return port_; }

private:
    test::Prozess prozess_;
    int port_ = 0;
};

// A socket that listens on 127.0.0.1 but never accepts or answers.
class StummerServer {
public:
    explicit StummerServer(int warteschlange = 16)
        : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in adresse{};
        adresse.sin_family = AF_INET;
        adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t laenge = sizeof adresse;
        if (::bind(socket_.fd(), reinterpret_cast<sockaddr*>(&adresse), laenge) != 0 ||
            ::listen(socket_.fd(), warteschlange) != 0 ||
            ::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&adresse), &laenge) != 0) {
            ADD_FAILURE() << "stummer Server";
        }
        port_ = ntohs(adresse.sin_port);
    }
    int port() const { return port_; }

private:
    Dateideskriptor socket_;
    int port_ = 0;
};

struct Zugang {
    const char* name;
    bool mitName;  // host name "localhost" instead of 127.0.0.1
    bool sslPort;
    Sicherheit sicherheit;
};

void PrintTo(const Zugang& zugang, std::ostream* aus) {
    *aus << zugang.name;
}

class Zugaenge : public VerbindungTest, public testing::WithParamInterface<Zugang> {};

// Greeting, STARTTLS where asked for, a login with literals and a logout: a real IMAP exchange in
// every mode, by name (SNI and DNS name in the certificate) and by address (IP in the certificate).
TEST_P(Zugaenge, ImapSitzung) {
    const Zugang& zugang = GetParam();
    auto verbindung = Verbindung::oeffnen(
        ziel(zugang.mitName ? name_ : host_, zugang.sslPort ? sslPort_ : port_, zugang.sicherheit));
    EXPECT_EQ(verbindung.istTls(), zugang.sicherheit == Sicherheit::Ssl);
    EXPECT_THAT(verbindung.zeile(), StartsWith("* OK"));
    if (zugang.sicherheit == Sicherheit::Starttls) {
        EXPECT_THAT(imapBefehl(verbindung, "S", "STARTTLS"), StartsWith("S OK"));
        verbindung.tlsStarten();
        EXPECT_TRUE(verbindung.istTls());
    }
    EXPECT_THAT(anmelden(verbindung, umgebung("NEVLO_TEST_IMAP_BENUTZER"),
                         umgebung("NEVLO_TEST_IMAP_KENNWORT")),
                StartsWith("L OK"));
    EXPECT_THAT(imapBefehl(verbindung, "C", "CAPABILITY"), StartsWith("C OK"));
    EXPECT_THAT(imapBefehl(verbindung, "Z", "LOGOUT"), StartsWith("Z OK"));
    verbindung.schliessen();
    EXPECT_FALSE(verbindung.istOffen());
    EXPECT_EQ(fehlerVon([&] { verbindung.zeile(); })->art(), Art::Geschlossen);
}

INSTANTIATE_TEST_SUITE_P(
    Dovecot, Zugaenge,
    testing::Values(Zugang{"klartext", false, false, Sicherheit::Keine},
                    Zugang{"starttlsMitName", true, false, Sicherheit::Starttls},
                    Zugang{"starttlsMitIp", false, false, Sicherheit::Starttls},
                    Zugang{"sslMitName", true, true, Sicherheit::Ssl},
                    Zugang{"sslMitIp", false, true, Sicherheit::Ssl}),
    [](const auto& info) { return std::string(info.param.name); });

// A mailbox of its own, so that no other test sees or changes its messages.
std::pair<std::string, std::string> neuerBenutzer() {
    const std::string name = "verbindung-" + zufallsHex(8) + "@example.test";
    const std::string kennwort = "kennwort-" + zufallsHex(8);
    std::ofstream datei(umgebung("NEVLO_TEST_IMAP_BENUTZERDATEI"), std::ios::app);
    datei << name << ":{PLAIN}" << kennwort << "\n";
    return {name, kennwort};
}

// A message of a few megabytes with every byte value but CR and LF inside its lines, so that it
// crosses many reads and writes.
std::string grosseNachricht() {
    std::mt19937 zufall(7);
    std::string nachricht = "Subject: gross\r\n\r\n";
    for (int zeile = 0; zeile < 30000; ++zeile) {
        for (int i = 0; i < 98; ++i) {
            char zeichen = static_cast<char>(zufall() % 256);
            if (zeichen == '\r' || zeichen == '\n' || zeichen == '\0') zeichen = 'x';
            nachricht += zeichen;
        }
        nachricht += "\r\n";
    }
    return nachricht;
}

// Exactly the bytes that were appended come back as the literal of a FETCH, with the lines
// around it intact, over plaintext and over TLS.
TEST_F(VerbindungTest, GrossesLiteralHinUndZurueck) {
    const auto [benutzer, kennwort] = neuerBenutzer();
    const std::string nachricht = grosseNachricht();
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "klartext");
        auto verbindung = Verbindung::oeffnen(
            ziel(host_, tls ? sslPort_ : port_, tls ? Sicherheit::Ssl : Sicherheit::Keine));
        verbindung.zeile();
        ASSERT_THAT(anmelden(verbindung, benutzer, kennwort), StartsWith("L OK"));
        verbindung.schreiben("A APPEND INBOX {" + std::to_string(nachricht.size()) + "}\r\n");
        ASSERT_THAT(verbindung.zeile(), StartsWith("+"));
        verbindung.schreiben(nachricht);
        verbindung.schreiben("\r\n");
        ASSERT_THAT(verbindung.zeile(), StartsWith("A OK"));
        ASSERT_THAT(imapBefehl(verbindung, "S", "SELECT INBOX"), StartsWith("S OK"));

        verbindung.schreiben("F UID FETCH 1 (BODY.PEEK[])\r\n");
        const std::string kopf = verbindung.zeile();
        const std::string ankuendigung = "{" + std::to_string(nachricht.size()) + "}";
        ASSERT_THAT(kopf, testing::EndsWith(ankuendigung));
        EXPECT_TRUE(verbindung.bytes(nachricht.size()) == nachricht);
        EXPECT_EQ(verbindung.zeile(), ")");
        EXPECT_THAT(verbindung.zeile(), StartsWith("F OK"));
    }
}

// lies() hands out what has arrived, never more than asked, and together it is the stream.
TEST_F(VerbindungTest, LiesGibtDenStromInStuecken) {
    auto verbindung = Verbindung::oeffnen(ziel(host_, port_, Sicherheit::Keine));
    std::string gruss;
    while (gruss.find('\n') == std::string::npos) {
        const std::string stueck = verbindung.lies(5);
        ASSERT_GE(stueck.size(), 1u);
        ASSERT_LE(stueck.size(), 5u);
        gruss += stueck;
    }
    EXPECT_THAT(gruss, StartsWith("* OK"));
    EXPECT_EQ(gruss.back(), '\n');
    EXPECT_EQ(verbindung.lies(0), "");
}

struct ZertifikatFall {
    const char* name;
    const char* hostVariable;  // environment variable with the host
    Sicherheit sicherheit;
    bool pruefen;
    std::optional<Art> fehler;  // nullopt: the session works
    const char* detail;
};

void PrintTo(const ZertifikatFall& fall, std::ostream* aus) {
    *aus << fall.name;
}

class Zertifikate : public VerbindungTest, public testing::WithParamInterface<ZertifikatFall> {};

// 127.0.0.2 shows a certificate of the test CA for another name, 127.0.0.3 a self-signed one;
// both are refused while checking and accepted without.
TEST_P(Zertifikate, Pruefung) {
    const ZertifikatFall& fall = GetParam();
    const std::string host = umgebung(fall.hostVariable);
    const int port = fall.sicherheit == Sicherheit::Ssl ? sslPort_ : port_;
    const auto sitzung = [&] {
        auto verbindung = Verbindung::oeffnen(ziel(host, port, fall.sicherheit, fall.pruefen));
        EXPECT_THAT(verbindung.zeile(), StartsWith("* OK"));
        if (fall.sicherheit == Sicherheit::Starttls) {
            EXPECT_THAT(imapBefehl(verbindung, "S", "STARTTLS"), StartsWith("S OK"));
            verbindung.tlsStarten();
        }
        EXPECT_TRUE(verbindung.istTls());
        EXPECT_THAT(imapBefehl(verbindung, "N", "NOOP"), StartsWith("N OK"));
    };
    if (!fall.fehler) {
        sitzung();
        return;
    }
    const auto fehler = fehlerVon(sitzung);
    ASSERT_TRUE(fehler);
    EXPECT_EQ(fehler->art(), *fall.fehler);
    EXPECT_THAT(fehler->detail(), HasSubstr(fall.detail));
    if (fall.sicherheit == Sicherheit::Ssl) {
        EXPECT_EQ(fehler->what(), "Keine Verbindung zum Mailserver (" + fehler->detail() + ")");
    } else {
        EXPECT_STREQ(fehler->what(), "STARTTLS fehlgeschlagen");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dovecot, Zertifikate,
    testing::Values(ZertifikatFall{"falscherName", "NEVLO_TEST_IMAP_FALSCH_HOST", Sicherheit::Ssl,
                                   true, Art::Zertifikat, "IP address mismatch"},
                    ZertifikatFall{"selbstsigniert", "NEVLO_TEST_IMAP_SELBST_HOST", Sicherheit::Ssl,
                                   true, Art::Zertifikat, "self-signed"},
                    ZertifikatFall{"falscherNameStarttls", "NEVLO_TEST_IMAP_FALSCH_HOST",
                                   Sicherheit::Starttls, true, Art::Zertifikat, "mismatch"},
                    ZertifikatFall{"selbstsigniertStarttls", "NEVLO_TEST_IMAP_SELBST_HOST",
                                   Sicherheit::Starttls, true, Art::Zertifikat, "self-signed"},
                    ZertifikatFall{"falscherNameOhnePruefung", "NEVLO_TEST_IMAP_FALSCH_HOST",
                                   Sicherheit::Ssl, false, std::nullopt, ""},
                    ZertifikatFall{"selbstsigniertOhnePruefung", "NEVLO_TEST_IMAP_SELBST_HOST",
                                   Sicherheit::Ssl, false, std::nullopt, ""},
                    ZertifikatFall{"selbstsigniertStarttlsOhnePruefung",
                                   "NEVLO_TEST_IMAP_SELBST_HOST", Sicherheit::Starttls, false,
                                   std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The name "localhost" checked against a certificate of the test CA for another name.
TEST_F(VerbindungTest, FalscherHostnameWirdAbgelehnt) {
    Gegenstelle gegenstelle({"tls", tlsOrdner_ + "/falsch.pem", tlsOrdner_ + "/falsch.key"});
    const auto fehler =
        fehlerVon([&] { Verbindung::oeffnen(ziel(name_, gegenstelle.port(), Sicherheit::Ssl)); });
    ASSERT_TRUE(fehler);
    EXPECT_EQ(fehler->art(), Art::Zertifikat);
    EXPECT_THAT(fehler->detail(), HasSubstr("hostname mismatch"));

    auto ohnePruefung =
        Verbindung::oeffnen(ziel(name_, gegenstelle.port(), Sicherheit::Ssl, false));
    EXPECT_EQ(ohnePruefung.zeile(), "* OK bereit");
}

// Without the test CA the server's certificate has no trusted issuer: the system's store is
// the only other source of trust.
TEST_F(VerbindungTest, OhneTestCaUnbekannterAussteller) {
    ::unsetenv("NEVLO_MAIL_ZUSATZ_CA");
    const auto fehler =
        fehlerVon([&] { Verbindung::oeffnen(ziel(name_, sslPort_, Sicherheit::Ssl)); });
    ASSERT_TRUE(fehler);
    EXPECT_EQ(fehler->art(), Art::Zertifikat);
    EXPECT_THAT(fehler->detail(), HasSubstr("local issuer"));

    ::setenv("NEVLO_MAIL_ZUSATZ_CA", "/gibt/es/nicht.pem", 1);
    const auto ohneDatei =
        fehlerVon([&] { Verbindung::oeffnen(ziel(name_, sslPort_, Sicherheit::Ssl)); });
    ASSERT_TRUE(ohneDatei);
    EXPECT_EQ(ohneDatei->art(), Art::Tls);
}

TEST_F(VerbindungTest, LokalerServerNurMitErlaubnis) {
    for (const std::string& host : {host_, name_}) {
        SCOPED_TRACE(host);
        auto verboten = ziel(host, sslPort_, Sicherheit::Ssl);
        verboten.lokalErlaubt = false;
        const auto fehler = fehlerVon([&] { Verbindung::oeffnen(verboten); });
        ASSERT_TRUE(fehler);
        EXPECT_EQ(fehler->art(), Art::NichtErlaubt);
        EXPECT_STREQ(fehler->what(),
                     "Der Mailserver ist auf dieser Installation nicht zugelassen.");
    }
}

// A name that does not resolve, a port out of range.
TEST_F(VerbindungTest, KeineVerbindung) {
    for (const auto& [host, p] : {std::pair<std::string, int>{"nicht-da.invalid", 143},
                                  std::pair<std::string, int>{host_, 0}}) {
        SCOPED_TRACE(host);
        const auto fehler =
            fehlerVon([&] { Verbindung::oeffnen(ziel(host, p, Sicherheit::Keine)); });
        ASSERT_TRUE(fehler);
        EXPECT_EQ(fehler->art(), Art::KeineVerbindung);
        EXPECT_THAT(fehler->what(), StartsWith("Keine Verbindung zum Mailserver ("));
    }
}

// The mode does not fit the port: TLS from the first byte to a server that greets in plaintext.
TEST_F(VerbindungTest, TlsAnKlartextPort) {
    const auto fehler =
        fehlerVon([&] { Verbindung::oeffnen(ziel(name_, port_, Sicherheit::Ssl)); });
    ASSERT_TRUE(fehler);
    EXPECT_EQ(fehler->art(), Art::Tls);
    EXPECT_THAT(fehler->what(), StartsWith("Keine Verbindung zum Mailserver (TLS: "));
}

// A port on which nothing listens: the connection is refused, with the system's reason.
TEST_F(VerbindungTest, VerbindungAbgewiesen) {
    int port = 0;
    {
        StummerServer kurz;
        port = kurz.port();
    }
    const auto fehler =
        fehlerVon([&] { Verbindung::oeffnen(ziel(host_, port, Sicherheit::Keine)); });
    ASSERT_TRUE(fehler);
    EXPECT_EQ(fehler->art(), Art::KeineVerbindung);
    EXPECT_EQ(fehler->detail(), "Connection refused");
    EXPECT_EQ(fehler->what(), std::string("Keine Verbindung zum Mailserver (Connection refused)"));
}

// A server that accepts but never says anything: the read, and the TLS handshake, give up
// after `frist`.
TEST_F(VerbindungTest, FristBeiStummemServer) {
    StummerServer stumm;
    auto kurz = ziel(host_, stumm.port(), Sicherheit::Keine);
    kurz.frist = 300ms;
    auto verbindung = Verbindung::oeffnen(kurz);
    const auto lesen = fehlerVon([&] { verbindung.zeile(); });
    ASSERT_TRUE(lesen);
    EXPECT_EQ(lesen->art(), Art::Zeitueberschreitung);
    EXPECT_STREQ(lesen->what(), "Zeitüberschreitung beim Mailserver");
    EXPECT_EQ(fehlerVon([&] { verbindung.bytes(10); })->art(), Art::Zeitueberschreitung);

    kurz.sicherheit = Sicherheit::Ssl;
    const auto handschlag = fehlerVon([&] { Verbindung::oeffnen(kurz); });
    ASSERT_TRUE(handschlag);
    EXPECT_EQ(handschlag->art(), Art::Zeitueberschreitung);
    EXPECT_THAT(handschlag->what(), StartsWith("Keine Verbindung zum Mailserver ("));
}

// Connects to 127.0.0.1:port until the kernel's queue of connections nobody accepted is full:
// true when the last attempt was left hanging, as every further one will be.
bool fuelleWarteschlange(int port, std::vector<Dateideskriptor>& verbindungen) {
    for (int versuch = 0; versuch < 16; ++versuch) {
        Dateideskriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in adresse{};
        adresse.sin_family = AF_INET;
        adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        adresse.sin_port = htons(static_cast<std::uint16_t>(port));
        ::connect(socket.fd(), reinterpret_cast<sockaddr*>(&adresse), sizeof adresse);
        pollfd eintrag{socket.fd(), POLLOUT, 0};
        const bool haengt = ::poll(&eintrag, 1, 500) == 0;
        verbindungen.push_back(std::move(socket));
        if (haengt) return true;
    }
    return false;
}

// A server whose queue is full answers no new connection: connecting gives up after `frist`.
TEST_F(VerbindungTest, FristBeimVerbinden) {
    StummerServer voll(0);
    std::vector<Dateideskriptor> fueller;
    ASSERT_TRUE(fuelleWarteschlange(voll.port(), fueller));
    auto kurz = ziel(host_, voll.port(), Sicherheit::Keine);
    kurz.frist = 300ms;
    const auto fehler = fehlerVon([&] { Verbindung::oeffnen(kurz); });
    ASSERT_TRUE(fehler);
    EXPECT_EQ(fehler->art(), Art::Zeitueberschreitung);
    EXPECT_STREQ(fehler->what(), "Keine Verbindung zum Mailserver (Zeitüberschreitung)");
}

struct AbbruchFall {
    const char* name;
    std::vector<std::string> gegenstelle;  // mode and arguments; "%" stands for the TLS folder
    Sicherheit sicherheit;
    std::vector<std::string> zeilen;  // complete lines that arrive before the end
    bool alsBytes;                    // then ask for 100 bytes instead of a line
};

void PrintTo(const AbbruchFall& fall, std::ostream* aus) {
    *aus << fall.name;
}

class Abbrueche : public VerbindungTest, public testing::WithParamInterface<AbbruchFall> {};

// The server goes away in the middle of a line or of a byte count: the complete lines before
// are delivered, then Abgebrochen, over plaintext and over TLS without a close notice.
TEST_P(Abbrueche, MittenImLesen) {
    const AbbruchFall& fall = GetParam();
    std::vector<std::string> argumente;
    for (const auto& argument : fall.gegenstelle)
        argumente.push_back(argument[0] == '%' ? tlsOrdner_ + argument.substr(1) : argument);
    Gegenstelle gegenstelle(argumente);
    auto verbindung = Verbindung::oeffnen(ziel(name_, gegenstelle.port(), fall.sicherheit));
    for (const auto& erwartet : fall.zeilen)
        EXPECT_EQ(verbindung.zeile(), erwartet);
    const auto fehler = fehlerVon([&] {
        if (fall.alsBytes) {
            verbindung.bytes(100);
        } else {
            verbindung.zeile();
        }
    });
    ASSERT_TRUE(fehler);
    EXPECT_EQ(fehler->art(), Art::Abgebrochen);
    EXPECT_STREQ(fehler->what(), "Verbindung abgebrochen");
}

INSTANTIATE_TEST_SUITE_P(
    Gegenstelle, Abbrueche,
    testing::Values(
        AbbruchFall{"halbeZeile", {"abbruch", "* OK hal"}, Sicherheit::Keine, {}, false},
        AbbruchFall{"nachGanzenZeilen",
                    {"abbruch", "* OK eins\r\n* zwei\n* dr"},
                    Sicherheit::Keine,
                    {"* OK eins", "* zwei"},
                    false},
        AbbruchFall{"garNichts", {"abbruch", ""}, Sicherheit::Keine, {}, false},
        AbbruchFall{"zuWenigBytes", {"abbruch", "0123456789"}, Sicherheit::Keine, {}, true},
        AbbruchFall{"tlsHalbeZeile",
                    {"tlsabbruch", "%/localhost.pem", "%/localhost.key", "* OK ganz\r\n* OK hal"},
                    Sicherheit::Ssl,
                    {"* OK ganz"},
                    false},
        AbbruchFall{"tlsZuWenigBytes",
                    {"tlsabbruch", "%/localhost.pem", "%/localhost.key", "0123456789"},
                    Sicherheit::Ssl,
                    {},
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerbindungTest, ZeileUeberDerGrenze) {
    Gegenstelle gegenstelle({"abbruch", std::string(5000, 'x') + "\r\n* OK\r\n"});
    auto verbindung = Verbindung::oeffnen(ziel(host_, gegenstelle.port(), Sicherheit::Keine));
    const auto fehler = fehlerVon([&] { verbindung.zeile(100); });
    ASSERT_TRUE(fehler);
    EXPECT_EQ(fehler->art(), Art::ZeileZuLang);

    Gegenstelle genau({"abbruch", std::string(100, 'x') + "\r\n"});
    auto passend = Verbindung::oeffnen(ziel(host_, genau.port(), Sicherheit::Keine));
    EXPECT_EQ(passend.zeile(101), std::string(100, 'x'));
}

// Bytes that follow the answer to STARTTLS in the same packet were sent in plaintext, by the
// server or by someone in between: they are dropped, never read as if they had come over TLS.
TEST_F(VerbindungTest, EingeschleusteBytesNachStarttlsVerworfen) {
    Gegenstelle gegenstelle(
        {"einschleusen", tlsOrdner_ + "/localhost.pem", tlsOrdner_ + "/localhost.key"});
    auto verbindung = Verbindung::oeffnen(ziel(name_, gegenstelle.port(), Sicherheit::Starttls));
    EXPECT_EQ(verbindung.zeile(), "* OK bereit");
    verbindung.schreiben("a STARTTLS\r\n");
    EXPECT_EQ(verbindung.zeile(), "a OK Begin TLS");
    verbindung.tlsStarten();
    EXPECT_EQ(verbindung.zeile(), "* OK geschuetzt");
}

// A server that resets the connection: writing fails with Senden instead of killing the
// program with SIGPIPE.
TEST_F(VerbindungTest, SchreibenAnGeschlossenenServer) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "klartext");
        Gegenstelle gegenstelle(tls ? std::vector<std::string>{"tlszu",
                                                               tlsOrdner_ + "/localhost.pem",
                                                               tlsOrdner_ + "/localhost.key"}
                                    : std::vector<std::string>{"zu"});
        auto verbindung = Verbindung::oeffnen(
            ziel(name_, gegenstelle.port(), tls ? Sicherheit::Ssl : Sicherheit::Keine));
        const std::string block(65536, 'x');
        const auto fehler = fehlerVon([&] {
            for (int i = 0; i < 4096; ++i)
                verbindung.schreiben(block);
        });
        ASSERT_TRUE(fehler);
        EXPECT_EQ(fehler->art(), Art::Senden);
        EXPECT_STREQ(fehler->what(), "Senden fehlgeschlagen");
        // The reset is reported once; from then on the socket is closed (EPIPE), the case
        // that raises SIGPIPE.
        EXPECT_EQ(fehlerVon([&] { verbindung.schreiben(block); })->art(), Art::Senden);
    }
}

TEST(Sicherheit, AusText) {
    EXPECT_EQ(sicherheitAusText("ssl"), Sicherheit::Ssl);
    EXPECT_EQ(sicherheitAusText("starttls"), Sicherheit::Starttls);
    EXPECT_EQ(sicherheitAusText("keine"), Sicherheit::Keine);
    for (const char* text : {"", "SSL", "tls", "none", "starttls "})
        EXPECT_EQ(sicherheitAusText(text), std::nullopt) << text;
}

}  // namespace
}  // namespace nevlo
