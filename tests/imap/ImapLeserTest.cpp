#include "ImapLeser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "grundlagen/Fehler.h"

namespace nevlo::imap {
namespace {

using namespace std::literals;

// What a server sends, response by response, and what the reader must hand out for each.
const struct {
    std::string_view gesendet;
    std::string_view erwartet;
} strom[] = {
    {"* PREAUTH [CAPABILITY IMAP4rev1] Logged in\r\n",
     "* PREAUTH [CAPABILITY IMAP4rev1] Logged in"},
    // A literal holding CRLF, ")", a FETCH line and a literal announcement of its own.
    {"* 1 FETCH (UID 1 BODY[] {40}\r\nSubject: x\r\n\r\n)\r\n* 2 FETCH (UID 9) {3}\r\n)\r\n",
     "* 1 FETCH (UID 1 BODY[] {40}\r\nSubject: x\r\n\r\n)\r\n* 2 FETCH (UID 9) {3}\r\n)"},
    // Two literals in one response.
    {"* 2 FETCH (BODY[HEADER] {3}\r\nabc BODY[TEXT] {2}\r\nxy)\r\n",
     "* 2 FETCH (BODY[HEADER] {3}\r\nabc BODY[TEXT] {2}\r\nxy)"},
    // A literal that ends its line and itself ends like an announcement.
    {"* LIST () \"/\" {5}\r\nab{3}\r\n", "* LIST () \"/\" {5}\r\nab{3}"},
    {"* LIST () \"/\" {0}\r\n\r\n", "* LIST () \"/\" {0}\r\n"},
    // A status text may end like an announcement without being one.
    {"G0001 NO too big {5}\r\n", "G0001 NO too big {5}"},
    {"+ {5}\r\n", "+ {5}"},
    // A bare LF is taken for CRLF.
    {"* 3 FETCH (BODY[] {2}\nab)\n", "* 3 FETCH (BODY[] {2}\r\nab)"},
    {"* OK bare\n", "* OK bare"},
    {"\r\n", ""},
    {"G0002 OK done\r\n", "G0002 OK done"},
};

std::string alles() {
    std::string text;
    for (const auto& antwort : strom)
        text += antwort.gesendet;
    return text;
}

std::vector<std::string> erwartet() {
    std::vector<std::string> antworten;
    for (const auto& antwort : strom)
        antworten.emplace_back(antwort.erwartet);
    return antworten;
}

std::vector<std::string> leseAlle(ImapLeser& leser) {
    std::vector<std::string> antworten;
    while (auto antwort = leser.naechste())
        antworten.push_back(std::move(*antwort));
    return antworten;
}

// The stream in pieces of the given lengths (the last one takes the rest).
std::vector<std::string> inStuecken(std::string_view text,
                                    const std::vector<std::size_t>& laengen) {
    ImapLeser leser(1000, 1000);
    std::vector<std::string> antworten;
    std::size_t stelle = 0;
    for (const auto laenge : laengen) {
        leser.fuettere(text.substr(stelle, laenge));
        stelle += std::min(laenge, text.size() - stelle);
        for (auto& antwort : leseAlle(leser))
            antworten.push_back(std::move(antwort));
    }
    leser.fuettere(text.substr(stelle));
    for (auto& antwort : leseAlle(leser))
        antworten.push_back(std::move(antwort));
    EXPECT_FALSE(leser.mittenInAntwort());
    return antworten;
}

TEST(ImapLeser, GanzUndAnJederStelleGeteilt) {
    const std::string text = alles();
    EXPECT_EQ(inStuecken(text, {}), erwartet());
    for (std::size_t teilung = 0; teilung <= text.size(); ++teilung) {
        SCOPED_TRACE(teilung);
        ASSERT_EQ(inStuecken(text, {teilung}), erwartet());
    }
    EXPECT_EQ(inStuecken(text, std::vector<std::size_t>(text.size(), 1)), erwartet());
}

TEST(ImapLeser, WeissWasNochFehlt) {
    ImapLeser leser(1000, 1000);
    EXPECT_FALSE(leser.mittenInAntwort());
    leser.fuettere("* 1 FETCH (BODY[] {10}\r\nabc");
    EXPECT_EQ(leser.naechste(), std::nullopt);
    EXPECT_TRUE(leser.mittenInAntwort());
    EXPECT_EQ(leser.fehlendeLiteralBytes(), 7u);
    leser.fuettere("defghij");
    EXPECT_EQ(leser.naechste(), std::nullopt);
    EXPECT_EQ(leser.fehlendeLiteralBytes(), 0u);
    EXPECT_TRUE(leser.mittenInAntwort());
    leser.fuettere(")\r\n* 2 EXI");
    EXPECT_EQ(leser.naechste(), "* 1 FETCH (BODY[] {10}\r\nabcdefghij)");
    EXPECT_EQ(leser.naechste(), std::nullopt);
    EXPECT_TRUE(leser.mittenInAntwort());
    leser.fuettere("STS\r\n");
    EXPECT_EQ(leser.naechste(), "* 2 EXISTS");
    EXPECT_FALSE(leser.mittenInAntwort());
}

TEST(ImapLeser, GrosseLiteraleStueckweise) {
    std::string nachricht;
    for (int i = 0; nachricht.size() < 1'000'000; ++i) {
        nachricht += "Zeile " + std::to_string(i) + " mit ) und {3}\r\n";
    }
    const std::string text = "* 1 FETCH (UID 7 BODY[] {" + std::to_string(nachricht.size()) +
                             "}\r\n" + nachricht + ")\r\nG0003 OK\r\n";
    ImapLeser leser(1000, nachricht.size());
    std::vector<std::string> antworten;
    for (std::size_t stelle = 0; stelle < text.size(); stelle += 65536) {
        leser.fuettere(std::string_view(text).substr(stelle, 65536));
        for (auto& antwort : leseAlle(leser))
            antworten.push_back(std::move(antwort));
    }
    ASSERT_EQ(antworten.size(), 2u);
    EXPECT_TRUE(antworten[0] == text.substr(0, text.size() - 12)) << "literal changed";
    EXPECT_EQ(antworten[1], "G0003 OK");
}

bool zuGross(ImapLeser& leser, std::string_view bytes) {
    try {
        leser.fuettere(bytes);
        leseAlle(leser);
    } catch (const ImapFehler& fehler) {
        return fehler.what() == "Die Antwort des Mailservers ist zu groß"sv;
    }
    return false;
}

TEST(ImapLeser, GrenzenGegenFeindlicheServer) {
    {
        ImapLeser leser(10, 100);
        EXPECT_FALSE(zuGross(leser, "* 12345678\r\n"));  // exactly 10 bytes of line text
        EXPECT_TRUE(zuGross(leser, "* 123456789\r\n"));
    }
    {
        // A line that never ends is refused before it fills the memory.
        ImapLeser leser(10, 100);
        EXPECT_FALSE(zuGross(leser, "* 12345678"));
        EXPECT_TRUE(zuGross(leser, "9"));
    }
    {
        // Line text after a literal counts with the text before it.
        ImapLeser leser(16, 100);
        EXPECT_TRUE(zuGross(leser, "* 1 FETCH {1}\r\nx 12345\r\n"));
    }
    {
        // An announced literal beyond the limit is refused before its bytes arrive.
        ImapLeser leser(100, 100);
        EXPECT_FALSE(zuGross(leser, "* 1 FETCH (BODY[] {100}\r\n"));
        ImapLeser zweiter(100, 100);
        EXPECT_TRUE(zuGross(zweiter, "* 1 FETCH (BODY[] {101}\r\n"));
        ImapLeser dritter(100, 100);
        EXPECT_TRUE(zuGross(dritter, "* 1 FETCH (BODY[] {18446744073709551615}\r\n"));
    }
    {
        // The literals of one response count together; the next response starts afresh.
        ImapLeser leser(100, 5);
        EXPECT_FALSE(zuGross(leser, "* 1 FETCH (A {3}\r\nabc)\r\n* 2 FETCH (A {3}\r\nabc"));
        EXPECT_TRUE(zuGross(leser, " B {3}\r\n"));
    }
}

}  // namespace
}  // namespace nevlo::imap
