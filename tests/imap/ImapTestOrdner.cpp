// Folders on the real Dovecot, checked through imaplib: the listing with roles and counts, UTF-8
// names that travel as modified UTF-7, names with quotes and backslashes, subscriptions,
// renaming, deleting with subfolders (also when the name holds a wildcard).
#include "Imap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ImapTestHilfen.h"

namespace nevlo::imaptest {
namespace {

using nlohmann::json;
using testing::Contains;
using testing::HasSubstr;
using testing::IsSupersetOf;
using testing::Not;
using testing::UnorderedElementsAreArray;

// Adds nothing to DovecotTest; it only gives these tests their own suite name.
class ImapOrdner : public DovecotTest {};

// Reduces the listing to display names so gmock matchers can compare it with plain strings.
std::vector<std::string> namenVon(const std::vector<imap::Ordner>& ordner) {
    std::vector<std::string> namen;
    for (const auto& o : ordner)
        namen.push_back(o.name);
    return namen;
}

// Linear search by display name. The pointer points into the given vector, so it is valid only
// while that vector lives unchanged. It is nullptr when nothing matches, which callers check with
// ASSERT_NE before use.
const imap::Ordner* finde(const std::vector<imap::Ordner>& ordner, const std::string& name) {
    const auto treffer = std::find_if(ordner.begin(), ordner.end(),
                                      [&](const imap::Ordner& o) { return o.name == name; });
    return treffer == ordner.end() ? nullptr : &*treffer;
}

// Reads the subscriptions from the mailbox side in one blick step. They come back in wire form, as
// the Utf8 test shows by matching them against the encoded names.
std::vector<std::string> abos(const Postfach& postfach) {
    return blick1(postfach, {{"tat", "abos"}}).get<std::vector<std::string>>();
}

// Creates folders on the server without going through the client, all in one blick call. Names
// must already be in wire form, as "Entw&APw-rfe" at the call sites is.
void anlegenPerBlick(const Postfach& postfach, const std::vector<std::string>& namen) {
    json schritte = json::array();
    for (const auto& name : namen)
        schritte.push_back({{"tat", "anlegen"}, {"name", name}});
    blick(postfach, schritte);
}

// The INBOX and Sent messages give the counts checked below, and the three created folders give
// the extra names and roles.
TEST_F(ImapOrdner, ListeMitRollenZaehlernUndDoppeltenRollen) {
    const auto postfach = frischesPostfach();
    // Three INBOX messages with only one \Seen, so INBOX must report anzahl 3 and ungelesen 2;
    // \Flagged does not count as read.
    ablegenPerBlick(postfach, "INBOX", testnachricht("eins"), "(\\Seen)");
    ablegenPerBlick(postfach, "INBOX", testnachricht("zwei"));
    ablegenPerBlick(postfach, "INBOX", testnachricht("drei"), "(\\Flagged)");
    // The one unflagged message in Sent makes anzahl 1 and ungelesen 1.
    ablegenPerBlick(postfach, "Sent", testnachricht("gesendet"));
    // "Spam" and "Entwürfe" claim roles by their names, which Junk and Drafts hold by their flags.
    anlegenPerBlick(postfach, {"Spam", "Entw&APw-rfe", "p.q"});

    auto imap = angemeldet(postfach);
    const auto ordner = imap->ordner();
    // Dovecot's separator here is ".", which is why "p.q" makes "p" a parent.
    EXPECT_EQ(imap->trenner(), ".");

    // Expected names are whatever the server stores, with the one encoded name replaced by its
    // decoded form. So folders Dovecot creates on its own need no listing here.
    std::vector<std::string> erwarteteNamen;
    for (auto name : drahtnamen(postfach))
        erwarteteNamen.push_back(name == "Entw&APw-rfe" ? "Entwürfe" : name);
    // Dovecot's order differs between connections; the scripted server checks the order.
    EXPECT_THAT(namenVon(ordner), UnorderedElementsAreArray(erwarteteNamen));

    // One row of the expected table. An empty rolle means no role, doppelt marks a folder whose
    // role another folder also claims, and waehlbar false means the folder cannot be selected.
    struct Rolle {
        std::string rolle;
        bool doppelt = false;
        bool waehlbar = true;
    };
    // Drafts and Junk keep their roles by flag and carry doppelt, because Entwürfe and Spam claim
    // the same roles by name and get none. "p" exists only as the parent of "p.q", so it is listed
    // but not selectable.
    const std::map<std::string, Rolle> rollen{
        {"INBOX", {"posteingang"}},
        {"Drafts", {"entwuerfe", true}},
        {"Sent", {"gesendet"}},
        {"Trash", {"papierkorb"}},
        {"Junk", {"spam", true}},
        {"Archive", {"archiv"}},
        {"Spam", {""}},
        {"Entwürfe", {""}},
        {"p", {"", false, false}},
        {"p.q", {""}},
    };
    // Equal sizes plus the lookup of every folder below make the match exact: no folder is missing
    // and none is extra.
    ASSERT_EQ(ordner.size(), rollen.size());
    for (const auto& o : ordner) {
        SCOPED_TRACE(o.name);
        ASSERT_TRUE(rollen.count(o.name));
        EXPECT_EQ(o.rolle, rollen.at(o.name).rolle);
        EXPECT_EQ(o.doppelt, rollen.at(o.name).doppelt);
        EXPECT_EQ(o.waehlbar, rollen.at(o.name).waehlbar);
    }

    const auto* inbox = finde(ordner, "INBOX");
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(inbox->anzahl, 3u);
    EXPECT_EQ(inbox->ungelesen, 2u);
    const auto* gesendet = finde(ordner, "Sent");
    ASSERT_NE(gesendet, nullptr);
    EXPECT_EQ(gesendet->anzahl, 1u);
    EXPECT_EQ(gesendet->ungelesen, 1u);
    // true opens INBOX read-only. Its uidvalidity must equal the one the listing got through
    // STATUS, so both paths report the same folder generation.
    const auto auswahl = imap->waehlen("INBOX", true);
    EXPECT_EQ(auswahl.anzahl, 3u);
    EXPECT_NE(auswahl.uidvalidity, 0u);
    EXPECT_EQ(inbox->uidvalidity, auswahl.uidvalidity);
    EXPECT_NE(finde(ordner, "Sent")->uidvalidity, 0u);
    imap->abmelden();
}

TEST_F(ImapOrdner, ZaehlerVielerOrdner) {
    // More folders than go out in one bundle of STATUS commands.
    const auto postfach = frischesPostfach();
    json schritte = json::array();
    // 150 folders, where folder i gets i % 3 messages: the first unflagged, the second \Seen.
    for (int i = 0; i < 150; ++i) {
        const auto name = "Ordner" + std::to_string(i);
        schritte.push_back({{"tat", "anlegen"}, {"name", name}});
        for (int k = 0; k < i % 3; ++k) {
            schritte.push_back({{"tat", "ablegen"},
                                {"ordner", name},
                                {"text", testnachricht(name)},
                                {"flaggen", k == 0 ? "" : "(\\Seen)"}});
        }
    }
    blick(postfach, schritte);
    auto imap = angemeldet(postfach);
    const auto ordner = imap->ordner();
    imap->abmelden();
    for (int i = 0; i < 150; ++i) {
        const auto name = "Ordner" + std::to_string(i);
        SCOPED_TRACE(name);
        const auto* o = finde(ordner, name);
        ASSERT_NE(o, nullptr);
        // Worked: i = 4 gives one unseen message (anzahl 1, ungelesen 1), i = 5 gives two with one
        // \Seen (anzahl 2, ungelesen 1), and i = 6 gives none. So ungelesen is 1 whenever the
        // folder holds a message.
        EXPECT_EQ(o->anzahl, static_cast<std::uint64_t>(i % 3));
        EXPECT_EQ(o->ungelesen, i % 3 == 0 ? 0u : 1u);
        EXPECT_NE(o->uidvalidity, 0u);
    }
}

// A display name paired with the form the server stores it under.
struct Utf8Fall {
    std::string name;
    std::string draht;
};

TEST_F(ImapOrdner, Utf8NamenReisenAlsModifiziertesUtf7) {
    const auto postfach = frischesPostfach();
    // A plain "&" in a name becomes "&-" on the wire, as the second case shows.
    const std::vector<Utf8Fall> faelle{
        {"Entwürfe", "Entw&APw-rfe"},
        {"Tom & Jerry", "Tom &- Jerry"},
        {"Привет", "&BB8EQAQ4BDIENQRC-"},
        {"Über ✓ 😀", "&ANw-ber &JxM- &2D3eAA-"},
    };
    auto imap = angemeldet(postfach);
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        // Each folder is created, filled and selected by its display name, so the client encodes
        // the name on every call.
        imap->ordnerAnlegen(fall.name);
        imap->ablegen(fall.name, testnachricht("hinein"));
        EXPECT_EQ(imap->waehlen(fall.name, false).anzahl, 1u);
    }
    EXPECT_THAT(namenVon(imap->ordner()), IsSupersetOf({"Entwürfe", "Tom & Jerry", "Привет"}));
    EXPECT_THAT(imap->abonnements(), IsSupersetOf({"Entwürfe", "Tom & Jerry", "Привет"}));

    // Checked from the server side: each encoded name exists, is subscribed and holds exactly the
    // one appended message.
    const auto draht = drahtnamen(postfach);
    const auto abonniert = abos(postfach);
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        EXPECT_THAT(draht, Contains(fall.draht));
        EXPECT_THAT(abonniert, Contains(fall.draht));
        EXPECT_EQ(nachrichten(postfach, fall.draht).size(), 1u);
    }

    // And the other way: a folder another client made.
    anlegenPerBlick(postfach, {"Gel&APY-scht"});
    // The open connection must see the new folder on its next listing and decode it, and selecting
    // by the decoded name must reach the empty folder.
    EXPECT_THAT(namenVon(imap->ordner()), Contains("Gelöscht"));
    EXPECT_EQ(imap->waehlen("Gelöscht", true).anzahl, 0u);
    imap->abmelden();
}

TEST_F(ImapOrdner, NamenMitAnfuehrungszeichenUndBackslash) {
    const auto postfach = frischesPostfach();
    // Both names hold quotes and backslashes, and neu ends in a backslash where a closing quote
    // follows on the wire. drahtnamen proves the server stores each name byte for byte.
    const std::string alt = "A \"B\" \\ C";
    const std::string neu = "D\\\"E\" F\\";
    auto imap = angemeldet(postfach);
    imap->ordnerAnlegen(alt);
    EXPECT_THAT(drahtnamen(postfach), Contains(alt));
    EXPECT_THAT(namenVon(imap->ordner()), Contains(alt));
    imap->ablegen(alt, testnachricht("zitiert"));
    EXPECT_EQ(imap->waehlen(alt, false).anzahl, 1u);

    imap->ordnerUmbenennen(alt, neu);
    const auto draht = drahtnamen(postfach);
    EXPECT_THAT(draht, Contains(neu));
    EXPECT_THAT(draht, Not(Contains(alt)));
    EXPECT_THAT(namenVon(imap->ordner()), Contains(neu));
    EXPECT_EQ(imap->waehlen(neu, true).anzahl, 1u);
    EXPECT_EQ(nachrichten(postfach, neu).size(), 1u);

    // Dovecot ends the session when the selected folder goes away.
    imap->waehlen("INBOX", true);
    imap->ordnerLoeschen(neu);
    EXPECT_THAT(drahtnamen(postfach), Not(Contains(neu)));
    imap->abmelden();
}

TEST_F(ImapOrdner, AnlegenAbonnierenUmbenennen) {
    const auto postfach = frischesPostfach();
    auto imap = angemeldet(postfach);
    // ordnerAnlegen also subscribes the new folder, as both the client's view and the server's
    // subscription list show.
    imap->ordnerAnlegen("Projekte");
    EXPECT_THAT(imap->abonnements(), Contains("Projekte"));
    EXPECT_THAT(abos(postfach), Contains("Projekte"));

    // Unsubscribing leaves the folder itself in place.
    imap->abonnieren("Projekte", false);
    EXPECT_THAT(imap->abonnements(), Not(Contains("Projekte")));
    EXPECT_THAT(abos(postfach), Not(Contains("Projekte")));
    EXPECT_THAT(drahtnamen(postfach), Contains("Projekte"));

    imap->abonnieren("Projekte", true);
    EXPECT_THAT(abos(postfach), Contains("Projekte"));

    imap->ordnerUmbenennen("Projekte", "Projekte 2024");
    const auto draht = drahtnamen(postfach);
    EXPECT_THAT(draht, Contains("Projekte 2024"));
    EXPECT_THAT(draht, Not(Contains("Projekte")));

    // Server refusals surface through imapFehlerVon with Dovecot's own wording in them.
    EXPECT_THAT(imapFehlerVon([&] { imap->ordnerAnlegen("Projekte 2024"); }),
                HasSubstr("already exists"));
    EXPECT_THAT(imapFehlerVon([&] { imap->ordnerUmbenennen("Gibt es nicht", "Neu"); }),
                HasSubstr("doesn't exist"));
    imap->abmelden();
}

TEST_F(ImapOrdner, LoeschenMitUnterordnern) {
    const auto postfach = frischesPostfach();
    auto imap = angemeldet(postfach);
    // "Altbau" starts with "Alt" but is no child of it, because a child needs the "." separator
    // right after the parent name.
    for (const auto* name : {"Alt", "Alt.a", "Alt.a.b", "Alt.c", "Altbau", "Altbau.x"})
        imap->ordnerAnlegen(name);
    imap->ablegen("Alt.a.b", testnachricht("tief"));
    // One delete on the parent must remove the whole subtree, including the message in "Alt.a.b",
    // along with its subscriptions.
    imap->ordnerLoeschen("Alt");

    const auto draht = drahtnamen(postfach);
    for (const auto* weg : {"Alt", "Alt.a", "Alt.a.b", "Alt.c"})
        EXPECT_THAT(draht, Not(Contains(weg)));
    EXPECT_THAT(draht, IsSupersetOf({"Altbau", "Altbau.x"}));
    const auto abonniert = abos(postfach);
    for (const auto* weg : {"Alt", "Alt.a", "Alt.a.b", "Alt.c"})
        EXPECT_THAT(abonniert, Not(Contains(weg)));
    EXPECT_THAT(abonniert, IsSupersetOf({"Altbau", "Altbau.x"}));

    EXPECT_THAT(imapFehlerVon([&] { imap->ordnerLoeschen("Gibt es nicht"); }),
                Not(testing::IsEmpty()));
    imap->abmelden();
}

// A folder name that holds a LIST wildcard, with its real children and with siblings that the name
// would match if it were used as a pattern.
struct PlatzhalterFall {
    std::string name;
    std::vector<std::string> kinder;
    std::vector<std::string> geschwister;  // names a LIST pattern made of the name would match
};

TEST_F(ImapOrdner, LoeschenEinesNamensMitPlatzhalter) {
    // "%" matches any run within one level and "*" any run across levels. That is why names like
    // "aQ.R.b" appear only in the "*" case.
    const std::vector<PlatzhalterFall> faelle{
        {"a%b", {"a%b.x", "a%b.x.y"}, {"aZb", "aZb.kind", "ab.kind", "a%bc"}},
        {"a*b", {"a*b.k"}, {"aQb", "aQb.k.l", "a*bc", "aQ.R.b", "aQ.R.b.k"}},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        const auto postfach = frischesPostfach();
        std::vector<std::string> alle{fall.name};
        alle.insert(alle.end(), fall.kinder.begin(), fall.kinder.end());
        alle.insert(alle.end(), fall.geschwister.begin(), fall.geschwister.end());
        anlegenPerBlick(postfach, alle);
        auto imap = angemeldet(postfach);
        // The delete must succeed and take only the real children, even though their name is full
        // of wildcard characters.
        EXPECT_NO_THROW(imap->ordnerLoeschen(fall.name));
        imap->abmelden();

        const auto draht = drahtnamen(postfach);
        EXPECT_THAT(draht, Not(Contains(fall.name)));
        for (const auto& kind : fall.kinder)
            EXPECT_THAT(draht, Not(Contains(kind)));
        EXPECT_THAT(draht, IsSupersetOf(fall.geschwister));
    }
}

TEST_F(ImapOrdner, WaehlenUndNurLesen) {
    const auto postfach = frischesPostfach();
    ablegenPerBlick(postfach, "INBOX", testnachricht("eins"));
    ablegenPerBlick(postfach, "INBOX", testnachricht("zwei"));
    auto imap = angemeldet(postfach);
    // true opens the folder read-only, which the comment below calls EXAMINE.
    const auto lesend = imap->waehlen("INBOX", true);
    EXPECT_EQ(lesend.anzahl, 2u);
    const std::vector<std::int64_t> uids{1};
    // Dovecot answers a STORE in a folder opened with EXAMINE with OK and changes nothing.
    imap->flaggen(uids, "\\Flagged", true);
    EXPECT_THAT(flaggenOhneRecent(nachrichten(postfach, "INBOX")[0]), Not(Contains("\\Flagged")));

    // Reopening writable keeps the uidvalidity, so UIDs taken from the read-only view still apply,
    // and the same STORE now takes effect.
    const auto schreibend = imap->waehlen("INBOX", false);
    EXPECT_EQ(schreibend.anzahl, 2u);
    EXPECT_EQ(schreibend.uidvalidity, lesend.uidvalidity);
    imap->flaggen(uids, "\\Flagged", true);
    EXPECT_THAT(flaggenOhneRecent(nachrichten(postfach, "INBOX")[0]), Contains("\\Flagged"));

    EXPECT_THAT(imapFehlerVon([&] { imap->waehlen("Gibt es nicht", false); }),
                HasSubstr("doesn't exist"));
    imap->abmelden();
}

}  // namespace
}  // namespace nevlo::imaptest
