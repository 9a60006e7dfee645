// The pieces of the IMAP client against a real Dovecot: its imap process speaks IMAP on standard
// input and output, already signed in, with a mail folder of its own. Commands are built with
// ImapBefehl, answers are read with ImapLeser and taken apart with the readers of ImapAntwort.h.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ImapAntwort.h"
#include "ImapBefehl.h"
#include "ImapLeser.h"
#include "ImapOrdnername.h"
#include "MailDatum.h"
#include "hilfen/Testhilfen.h"

namespace nevlo::imap {
namespace {

using namespace std::literals;
using testing::Contains;
using testing::ElementsAre;
using testing::Optional;

// SetUp skips every test when this file is not executable.
constexpr const char* dovecotImap = "/usr/lib/dovecot/imap";

// Dovecot's imap process for one test. As root it runs the mail folder as "nobody", since Dovecot
// refuses mail access for root.
class Dovecot {
public:
    // Writes the configuration before starting the process and then requires a PREAUTH greeting.
    // The maildir lies in "mail" and Dovecot's runtime files in "run", both inside the test's
    // temporary folder.
    explicit Dovecot(const test::TempOrdner& ordner) {
        const auto mail = ordner / "mail";
        std::filesystem::create_directories(mail);
        std::filesystem::create_directories(ordner / "run");
        unsigned uid = ::getuid();
        unsigned gid = ::getgid();
        if (::geteuid() == 0) {
            uid = gid = 65534;
            // The folder itself gets mode 0755 so the unprivileged mail user can reach "mail"
            // beneath it; a failure of either call throws.
            if (::chown(mail.c_str(), uid, gid) != 0 || ::chmod(ordner.pfad().c_str(), 0755) != 0) {
                throw std::runtime_error("chown");
            }
        }
        // The quota plugin counts storage under the root "Benutzer" with a 1M limit, which the
        // quota test reads back as 1024 units. The "/" separator is what the LIST test expects.
        test::schreibe(ordner / "dovecot.conf",
                       "log_path = /dev/null\n"
                       "base_dir = " +
                           (ordner / "run").string() +
                           "\n"
                           "mail_location = maildir:" +
                           mail.string() +
                           "\n"
                           "mail_uid = " +
                           std::to_string(uid) +
                           "\n"
                           "mail_gid = " +
                           std::to_string(gid) +
                           "\n"
                           "first_valid_uid = 1\nfirst_valid_gid = 1\n"
                           "mail_plugins = quota\n"
                           "protocol imap {\n  mail_plugins = $mail_plugins imap_quota\n}\n"
                           "plugin {\n  quota = count:Benutzer\n  quota_rule = *:storage=1M\n"
                           "  quota_vsizes = yes\n}\n"
                           "namespace inbox {\n  inbox = yes\n  separator = /\n}\n");
        starte(ordner);
        const auto gruss = naechste();
        // A process started already signed in greets with PREAUTH; anything else, such as BYE,
        // throws with the server's text.
        if (gruss.status != Status::preauth) throw std::runtime_error("Dovecot: " + gruss.rest);
    }
    Dovecot(const Dovecot&) = delete;
    Dovecot& operator=(const Dovecot&) = delete;
    // Closes both pipe ends, then terminates the child and reaps it with waitpid so no zombie
    // remains.
    ~Dovecot() {
        ::close(zu_);
        ::close(von_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    // Writes the command piece by piece, waiting for the continuation between pieces, and returns
    // every response up to its tagged one, which comes last.
    std::vector<ImapAntwort> befehl(const ImapBefehl& befehl) {
        // The counter starts at 0, so the first command gets G0001; only this tag marks the
        // command's final response.
        const auto tag = imapTag(++zaehler_);
        const auto stuecke = befehl.stuecke(tag);
        std::vector<ImapAntwort> antworten;
        // For every piece but the last, untagged responses are collected until something else
        // arrives. A continuation lets the next piece go; any other response, such as a tagged NO,
        // means the literal was refused. In that case the rest is never sent, which keeps the
        // stream in step.
        for (std::size_t i = 0; i < stuecke.size(); ++i) {
            schreibe(stuecke[i] + "\r\n");
            // The last piece has no literal after it, so no continuation is awaited.
            if (i + 1 == stuecke.size()) break;
            auto antwort = naechste();
            while (antwort.art == Antwortart::unmarkiert) {
                antworten.push_back(std::move(antwort));
                antwort = naechste();
            }
            const bool abgelehnt = antwort.art != Antwortart::fortsetzung;
            antworten.push_back(std::move(antwort));
            if (abgelehnt) return antworten;
        }
        // Untagged responses before the tagged one with this command's tag are kept in arrival
        // order.
        for (;;) {
            antworten.push_back(naechste());
            if (antworten.back().art == Antwortart::markiert && antworten.back().tag == tag) {
                return antworten;
            }
        }
    }

    // The command must succeed; its untagged responses and the tagged one.
    std::vector<ImapAntwort> ok(const ImapBefehl& befehl) {
        // The parameter named befehl hides the member function, so the call needs this->.
        auto antworten = this->befehl(befehl);
        // A failure is recorded with the server's text, but the responses are still returned so
        // the test can go on.
        EXPECT_EQ(antworten.back().status, Status::ok) << antworten.back().rest;
        return antworten;
    }

private:
    void starte(const test::TempOrdner& ordner) {
        // hin carries commands to Dovecot's standard input and her carries its answers back. With
        // O_CLOEXEC the originals close on exec, while the dup2 copies on 0 and 1 survive it.
        int hin[2];
        int her[2];
        if (::pipe2(hin, O_CLOEXEC) != 0 || ::pipe2(her, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        const std::string konfiguration = (ordner / "dovecot.conf").string();
        const std::string heim = "HOME=" + ordner.pfad().string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(hin[0], STDIN_FILENO);
            ::dup2(her[1], STDOUT_FILENO);
            // The child's standard error goes to /dev/null.
            const int nichts = ::open("/dev/null", O_WRONLY);
            ::dup2(nichts, STDERR_FILENO);
            const char* argumente[] = {dovecotImap, "-c", konfiguration.c_str(), nullptr};
            // The child gets only these three variables and inherits none from the test process.
            const char* umgebung[] = {"USER=test", heim.c_str(), "PATH=/usr/bin:/bin", nullptr};
            ::execve(dovecotImap, const_cast<char* const*>(argumente),
                     const_cast<char* const*>(umgebung));
            // _Exit after a failed execve ends the child without running the parent's destructors
            // or exit handlers.
            std::_Exit(127);
        }
        ::close(hin[0]);
        ::close(her[1]);
        // The parent keeps only its own pipe ends. Once the child exits, read returns 0 and
        // naechste throws instead of waiting.
        zu_ = hin[1];
        von_ = her[0];
    }

    // write may take fewer bytes than offered, so the loop sends the remainder; a return of zero
    // or an error throws.
    void schreibe(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto n = ::write(zu_, bytes.data(), bytes.size());
            if (n <= 0) throw std::runtime_error("write");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Complete responses already in leser_ are handed out first, and the pipe is read only when
    // none is left. poll waits at most 20000 ms, so a silent server fails the test instead of
    // hanging it.
    ImapAntwort naechste() {
        for (;;) {
            if (auto zeile = leser_.naechste()) return antwortLesen(std::move(*zeile));
            pollfd warten{von_, POLLIN, 0};
            if (::poll(&warten, 1, 20000) != 1) throw std::runtime_error("Dovecot schweigt");
            char puffer[4096];
            const auto n = ::read(von_, puffer, sizeof puffer);
            if (n <= 0) throw std::runtime_error("Dovecot hat beendet");
            leser_.fuettere(std::string_view(puffer, static_cast<std::size_t>(n)));
        }
    }

    pid_t pid_ = -1;
    int zu_ = -1;
    int von_ = -1;
    // Allows 1 << 20 = 1,048,576 bytes of line text and 1 << 26 = 67,108,864 literal bytes per
    // response; the 200000-byte message of the APPEND test fits within this.
    ImapLeser leser_{1 << 20, 1 << 26};
    std::uint64_t zaehler_ = 0;
};

class ImapDovecot : public testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so dovecot_ stays empty and the test body does not run.
        if (::access(dovecotImap, X_OK) != 0) GTEST_SKIP() << "dovecot-imapd fehlt";
        dovecot_.emplace(ordner_);
    }
    Dovecot& dovecot() { return *dovecot_; }

private:
    test::TempOrdner ordner_;
    // Declared after ordner_, so it is destroyed first: the process stops before its folder goes
    // away.
    std::optional<Dovecot> dovecot_;
};

// Encodes the name with ordnernameSchreiben and sends it through zeichenkette, both without UTF-8.
ImapBefehl mitOrdner(std::string_view befehl, std::string_view name) {
    ImapBefehl ergebnis(befehl);
    ergebnis.zeichenkette(ordnernameSchreiben(name, false), false);
    return ergebnis;
}

// LIST "" "*" names every folder; responses listeLesen cannot read, such as the tagged OK, are
// skipped.
std::vector<ListEintrag> liste(Dovecot& dovecot) {
    std::vector<ListEintrag> eintraege;
    for (const auto& antwort : dovecot.ok(ImapBefehl("LIST").wort("\"\" \"*\""))) {
        if (auto eintrag = listeLesen(antwort)) eintraege.push_back(std::move(*eintrag));
    }
    return eintraege;
}

TEST_F(ImapDovecot, OrdnernamenHinUndZurueck) {
    // The names cover "&", quotes and backslash, characters beyond the BMP, brackets, blanks with
    // braces, and the text "&-AOQ-", which must itself be encoded rather than taken as already
    // encoded.
    const std::vector<std::string> namen = {"Entwürfe",     "A&B",    "a\"b\\c",   "日本語",
                                            "日本語/Unter", "😀 ß€",   "[Klammer]", "x]y",
                                            "&-AOQ-",       "(a) {3}"};
    for (const auto& name : namen) {
        SCOPED_TRACE(name);
        dovecot().ok(mitOrdner("CREATE", name));
    }
    std::set<std::string> gelistet;
    for (const auto& eintrag : liste(dovecot())) {
        EXPECT_EQ(eintrag.trenner, "/");
        // Decoding a listed name and encoding it again must give back exactly the bytes the server
        // listed.
        const auto name = ordnernameLesen(eintrag.name, false);
        EXPECT_TRUE(name.dekodiert) << eintrag.name;
        EXPECT_EQ(ordnernameSchreiben(name.text, false), eintrag.name);
        gelistet.insert(name.text);
    }
    for (const auto& name : namen) {
        EXPECT_THAT(gelistet, Contains(name));
        const auto antworten = dovecot().ok(mitOrdner("STATUS", name).wort("(MESSAGES UIDNEXT)"));
        // The untagged STATUS response comes before the tagged OK.
        const auto status = statusLesen(antworten.front());
        ASSERT_TRUE(status) << name;
        EXPECT_EQ(ordnernameLesen(status->name, false).text, name);
        EXPECT_EQ(status->werte.at("MESSAGES"), 0u);
    }

    dovecot().ok(ImapBefehl("RENAME")
                     .zeichenkette(ordnernameSchreiben("a\"b\\c", false), false)
                     .zeichenkette(ordnernameSchreiben("Grüße \"neu\"", false), false));
    gelistet.clear();
    for (const auto& eintrag : liste(dovecot()))
        gelistet.insert(ordnernameLesen(eintrag.name, false).text);
    EXPECT_THAT(gelistet, Contains("Grüße \"neu\""));
    EXPECT_THAT(gelistet, testing::Not(Contains("a\"b\\c")));
}

TEST_F(ImapDovecot, AbgelehntesLiteralBringtDenStromNichtDurcheinander) {
    // Raw UTF-8 goes as a literal; Dovecot without UTF8=ACCEPT refuses the name afterwards.
    const auto antworten = dovecot().befehl(ImapBefehl("CREATE").zeichenkette("Entwürfe", false));
    // The literal itself is accepted with a continuation, and only then is the name refused.
    EXPECT_EQ(antworten.back().status, Status::no);
    EXPECT_THAT(antworten.back().text, testing::HasSubstr("mUTF-7"));
    // Likewise a name that is not valid modified UTF-7.
    EXPECT_EQ(dovecot().befehl(ImapBefehl("CREATE").zeichenkette("bad&Jjo", false)).back().status,
              Status::no);
    // A NOOP that succeeds afterwards shows the refused commands left no stray bytes in the
    // stream.
    EXPECT_EQ(dovecot().befehl(ImapBefehl("NOOP")).back().status, Status::ok);
}

TEST_F(ImapDovecot, AblegenUndLesenMitLiteralen) {
    // The body imitates IMAP syntax with a lone ")", a FETCH line and a "{5}" announcement. These
    // must come back as plain literal bytes.
    std::string nachricht =
        "Subject: Klammer ) und {3}\r\n"
        "Date: Wed, 17 Jul 1996 02:44:25 -0700\r\n"
        "X-Trick: UID 99 FLAGS (\\Deleted) RFC822.SIZE 1\r\n"
        "\r\n"
        ")\r\n* 2 FETCH (UID 9)\r\n{5}\r\n";
    // Growing past 200000 bytes makes the literal span many 4096-byte reads in naechste.
    while (nachricht.size() < 200000)
        nachricht += "Zeile mit ) und \"Quote\"\r\n";
    // Paired with the offset -420 minutes, which imapDatum writes as -0700, the same zone as the
    // Date header.
    const std::int64_t zeit = 837596665;

    const auto abgelegt = dovecot().ok(ImapBefehl("APPEND")
                                           .zeichenkette("INBOX", false)
                                           .wort("(\\Seen $Etikett)")
                                           .zeichenkette(imapDatum(zeit, -420), false)
                                           .literal(nachricht));
    // The APPENDUID code of the tagged OK carries UIDVALIDITY and the new UID set; one message
    // gives one range, whose start is the UID.
    const auto append = appendUidLesen(abgelegt.back().code);
    ASSERT_TRUE(append);
    ASSERT_EQ(append->uids.size(), 1u);
    const auto uid = append->uids.front().von;

    std::optional<std::uint64_t> uidvalidity;
    std::optional<std::uint64_t> anzahl;
    for (const auto& antwort : dovecot().ok(ImapBefehl("SELECT").zeichenkette("INBOX", false))) {
        if (antwort.code.name == "UIDVALIDITY") uidvalidity = codeZahl(antwort.code);
        if (antwort.wort == "EXISTS") anzahl = antwort.nummer;
    }
    EXPECT_EQ(uidvalidity, append->uidvalidity);
    EXPECT_EQ(anzahl, 1u);

    const auto kopfAntworten =
        dovecot().ok(ImapBefehl("UID FETCH")
                         .wort(std::to_string(uid))
                         .wort("(UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS "
                               "(SUBJECT DATE X-TRICK)])"));
    // One FETCH response plus the tagged OK.
    ASSERT_EQ(kopfAntworten.size(), 2u);
    const auto kopf = fetchLesen(kopfAntworten.front());
    ASSERT_TRUE(kopf);
    EXPECT_EQ(kopf->uid, uid);
    EXPECT_THAT(kopf->flaggen, Optional(testing::IsSupersetOf({"\\Seen", "$Etikett"})));
    // RFC822.SIZE equal to the bytes sent shows that nothing, such as the CRLFs, was changed on
    // storing.
    EXPECT_EQ(kopf->groesse, nachricht.size());
    ASSERT_TRUE(kopf->internesDatum);
    EXPECT_THAT(imapDatumLesen(*kopf->internesDatum),
                Optional(testing::Field(&Zeitangabe::sekunden, zeit)));
    // The header runs up to the first blank line, and the +4 keeps the CRLFCRLF that ends it.
    EXPECT_EQ(kopf->kopf, nachricht.substr(0, nachricht.find("\r\n\r\n") + 4));

    const auto roh =
        dovecot().ok(ImapBefehl("UID FETCH").wort(std::to_string(uid)).wort("(BODY.PEEK[])"));
    const auto ganz = fetchLesen(roh.front());
    ASSERT_TRUE(ganz);
    // The comparison uses == inside EXPECT_TRUE, so a failure prints the short message instead of
    // two 200 KB values.
    EXPECT_TRUE(ganz->inhalt == nachricht) << "message changed on the way";

    // A flag change answers with a FETCH that carries no header.
    const auto gesetzt =
        dovecot().ok(ImapBefehl("UID STORE").wort(std::to_string(uid)).wort("+FLAGS (\\Flagged)"));
    const auto flaggen = fetchLesen(gesetzt.front());
    ASSERT_TRUE(flaggen);
    EXPECT_EQ(flaggen->kopf, std::nullopt);
    EXPECT_THAT(flaggen->flaggen, Optional(Contains("\\Flagged")));
}

TEST_F(ImapDovecot, KopieSucheQuotaUndStatus) {
    dovecot().ok(mitOrdner("CREATE", "Archiv"));
    // In a fresh INBOX these three messages get UIDs 1, 2 and 3.
    for (int i = 0; i < 3; ++i) {
        dovecot().ok(ImapBefehl("APPEND")
                         .zeichenkette("INBOX", false)
                         .literal("Subject: " + std::to_string(i) + "\r\n\r\nx\r\n"));
    }
    dovecot().ok(ImapBefehl("SELECT").zeichenkette("INBOX", false));

    const auto kopiert =
        dovecot().ok(ImapBefehl("UID COPY")
                         .wort("1:3")
                         .zeichenkette(ordnernameSchreiben("Archiv", false), false));
    const auto kopie = copyUidLesen(kopiert.back().code);
    ASSERT_TRUE(kopie);
    EXPECT_EQ(uidsAus(kopie->quelle, 10), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(uidAnzahl(kopie->ziel), 3u);

    const auto gesucht = dovecot().ok(ImapBefehl("UID SEARCH").wort("ALL"));
    EXPECT_THAT(sucheLesen(gesucht.front()), Optional(ElementsAre(1, 2, 3)));
    // CREATE, three APPENDs, SELECT, UID COPY and UID SEARCH came first, so this ESEARCH answers
    // the eighth tag.
    const auto esuche = esucheLesen(
        dovecot().ok(ImapBefehl("UID SEARCH").wort("RETURN (MIN MAX COUNT ALL) ALL")).front());
    ASSERT_TRUE(esuche);
    EXPECT_EQ(esuche->tag, imapTag(8));  // the eighth command of this connection
    EXPECT_TRUE(esuche->uid);
    EXPECT_EQ(esuche->min, 1u);
    EXPECT_EQ(esuche->max, 3u);
    EXPECT_EQ(esuche->anzahl, 3u);
    EXPECT_THAT(esuche->alle, ElementsAre(UidBereich{1, 3}));

    std::optional<QuotaWurzeln> wurzeln;
    std::optional<QuotaDaten> quota;
    for (const auto& antwort :
         dovecot().ok(ImapBefehl("GETQUOTAROOT").zeichenkette("INBOX", false))) {
        if (auto gelesen = quotaWurzelnLesen(antwort)) wurzeln = gelesen;
        if (auto gelesen = quotaLesen(antwort)) quota = gelesen;
    }
    ASSERT_TRUE(wurzeln && quota);
    EXPECT_EQ(wurzeln->ordner, "INBOX");
    EXPECT_THAT(wurzeln->wurzeln, ElementsAre("Benutzer"));
    ASSERT_EQ(quota->eintraege.size(), 1u);
    EXPECT_EQ(quota->eintraege[0].name, "STORAGE");
    // The 1M storage rule appears as 1024, since STORAGE is counted in units of 1024 bytes.
    EXPECT_EQ(quota->eintraege[0].grenze, 1024u);

    const auto status = statusLesen(
        dovecot()
            .ok(mitOrdner("STATUS", "Archiv").wort("(MESSAGES UNSEEN UIDVALIDITY SIZE)"))
            .front());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->werte.at("MESSAGES"), 3u);
    // All three are unseen because they were appended without \Seen.
    EXPECT_EQ(status->werte.at("UNSEEN"), 3u);
    // The UIDVALIDITY from COPYUID must match the one STATUS reports for Archiv.
    EXPECT_EQ(status->werte.at("UIDVALIDITY"), kopie->uidvalidity);
    EXPECT_GT(status->werte.at("SIZE"), 0u);

    const auto faehig = dovecot().ok(ImapBefehl("CAPABILITY"));
    // The server sends IMAP4rev1, but the expected names are upper case.
    EXPECT_THAT(faehigkeitenLesen(faehig.front().daten),
                testing::IsSupersetOf({"IMAP4REV1", "UIDPLUS", "QUOTA"}));
}

TEST_F(ImapDovecot, TagsUeberZehntausend) {
    // The command counter passes four digits without the server noticing anything.
    for (int i = 0; i < 10000; ++i)
        dovecot().ok(ImapBefehl("NOOP"));
    const auto antworten = dovecot().ok(ImapBefehl("NOOP"));
    EXPECT_EQ(antworten.back().tag, "G10001");
}

}  // namespace
}  // namespace nevlo::imap
