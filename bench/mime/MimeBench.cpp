// Throughput of the MIME reader against GMime 3 on the same messages in the same run:
// `mime-bench [FOLDER_OF_EML_FILES]`. Both sides take each message apart into its part tree and
// decode every leaf (transfer encoding undone, text converted to UTF-8), so both do the work a
// mail reader needs.

#include "Mime.h"
#include "grundlagen/Datei.h"
#include "grundlagen/Text.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Uhr = std::chrono::steady_clock;

// A named set of raw messages that one timed pass reads in full; bytes() counts repeats too, so
// MB/s covers every byte a pass handles.
struct Last {
    std::string name;
    std::vector<std::string> nachrichten;
    std::size_t bytes() const {
        std::size_t summe = 0;
        for (const std::string& nachricht : nachrichten)
            summe += nachricht.size();
        return summe;
    }
};

// Each byte takes the low 8 bits of one draw; with the fixed seed from main, every run builds the
// same attachment content.
std::string zufallsBytes(std::mt19937& zufall, std::size_t laenge) {
    std::string bytes(laenge, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(zufall() & 0xFF);
    return bytes;
}

// Base64 in lines of 76 characters, as mail programs write it.
std::string base64Zeilen(std::string_view bytes) {
    const std::string text = nevlo::base64(bytes);
    std::string zeilen;
    // Room for the text plus two line-break bytes per 76 characters, that is size/38: 100,000
    // base64 characters reserve 102,631.
    zeilen.reserve(text.size() + text.size() / 38);
    // append clamps at the end, so the last line may be short; every line, the last included, ends
    // with CRLF.
    for (std::size_t i = 0; i < text.size(); i += 76) {
        zeilen.append(text, i, 76);
        zeilen += "\r\n";
    }
    return zeilen;
}

// About 25 MB: a text and HTML alternative with inline pictures, then many attachments.
std::string grosseNachricht(std::mt19937& zufall) {
    // Outer multipart/mixed holding a multipart/related part (HTML body plus pictures linked by
    // Content-ID), then the attachments.
    std::string roh =
        "From: a@example.org\r\nTo: b@example.org\r\nSubject: Fotos\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"=_aussen\"\r\n"
        "\r\n--=_aussen\r\nContent-Type: multipart/related; boundary=\"=_aussen_r\"\r\n"
        "\r\n--=_aussen_r\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    // Each HTML line ends in a quoted-printable soft break (=), so the decoder must join all
    // twenty into one line.
    for (int i = 0; i < 20; ++i)
        roh += "<p>Gr=C3=BC=C3=9Fe aus dem Urlaub, Bild " + std::to_string(i) +
               ": <img src=3D\"cid:bild" + std::to_string(i) + "@x\"></p>=\r\n";
    roh += "\r\n";
    // 20 JPEG parts of 200,000 random bytes, about 273,700 encoded bytes each with line breaks;
    // their Content-IDs match the cid: links above.
    for (int i = 0; i < 20; ++i) {
        roh += "--=_aussen_r\r\nContent-Type: image/jpeg\r\nContent-ID: <bild" + std::to_string(i) +
               "@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
               base64Zeilen(zufallsBytes(zufall, 200'000));
    }
    // Closes the related part before the outer attachments follow.
    roh += "--=_aussen_r--\r\n";
    // 200 attachments of 75,000 bytes, about 102,600 encoded bytes each: roughly 20.5 MB of the
    // message.
    for (int i = 0; i < 200; ++i) {
        roh += "--=_aussen\r\nContent-Type: application/pdf; name=\"Dokument " + std::to_string(i) +
               ".pdf\"\r\nContent-Disposition: attachment\r\nContent-Transfer-Encoding: "
               "base64\r\n\r\n" +
               base64Zeilen(zufallsBytes(zufall, 75'000));
    }
    return roh + "--=_aussen--\r\n";
}

// Many small parts: a mailing-list digest of 5,000 messages.
std::string vieleKleineTeile() {
    std::string roh =
        "From: liste@example.org\r\nSubject: Digest\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/digest; boundary=\"d\"\r\n\r\n";
    // Every part declares iso-8859-1 and quoted-printable with a soft break, so each leaf needs
    // transfer decoding and charset conversion.
    for (int i = 0; i < 5'000; ++i) {
        roh += "--d\r\nContent-Type: text/plain; charset=iso-8859-1; name=\"beitrag" +
               std::to_string(i) +
               ".txt\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
               "Beitrag Nummer " +
               std::to_string(i) + " mit Umlauten: =E4=F6=FC=DF und einer =\r\nlangen Zeile.\r\n";
    }
    return roh + "--d--\r\n";
}

// Sums the decoded text, the HTML and the data of each part in teile, giving main a nonzero result
// to check.
std::size_t unsereZerlegung(const std::string& roh) {
    const nevlo::mime::Zerlegt zerlegt = nevlo::mime::zerlegen(roh);
    std::size_t summe = zerlegt.text.size() + zerlegt.html.size();
    for (const nevlo::mime::Teil& teil : zerlegt.teile)
        summe += teil.daten.size();
    return summe;
}

// Callback for g_mime_message_foreach: adds the decoded size of each leaf to the counter behind
// summeZeiger.
void gmimeTeil(GMimeObject*, GMimeObject* teil, gpointer summeZeiger) {
    auto& summe = *static_cast<std::size_t*>(summeZeiger);
    if (GMIME_IS_TEXT_PART(teil)) {
        // The returned text is newly allocated and already converted to UTF-8; it is freed right
        // after its length is taken.
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(teil));
        if (text) summe += std::char_traits<char>::length(text);
        g_free(text);
        return;
    }
    // Multipart containers are not GMimePart and add nothing; the walk visits their children
    // separately.
    if (!GMIME_IS_PART(teil)) return;
    GMimeDataWrapper* inhalt = g_mime_part_get_content(GMIME_PART(teil));
    if (!inhalt) return;
    GMimeStream* ausgabe = g_mime_stream_mem_new();
    // Writing the content wrapper undoes the transfer encoding, so the stream length is the
    // decoded size.
    g_mime_data_wrapper_write_to_stream(inhalt, ausgabe);
    summe += static_cast<std::size_t>(g_mime_stream_length(ausgabe));
    g_object_unref(ausgabe);
}

std::size_t gmimeZerlegung(const std::string& roh) {
    GMimeStream* strom = g_mime_stream_mem_new_with_buffer(roh.data(), roh.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(strom);
    GMimeMessage* nachricht = g_mime_parser_construct_message(parser, nullptr);
    std::size_t summe = 0;
    // A message that fails to parse adds 0 rather than aborting the run.
    if (nachricht) {
        g_mime_message_foreach(nachricht, gmimeTeil, &summe);
        g_object_unref(nachricht);
    }
    g_object_unref(parser);
    g_object_unref(strom);
    return summe;
}

// The median time of `runden` passes over the whole load, in seconds.
template <typename Zerleger>
double medianSekunden(const Last& last, int runden, Zerleger zerleger, std::size_t& pruefsumme) {
    std::vector<double> zeiten;
    // Each pass parses every message of the load once; the checksum grows across all passes.
    for (int runde = 0; runde < runden; ++runde) {
        const auto anfang = Uhr::now();
        for (const std::string& nachricht : last.nachrichten)
            pruefsumme += zerleger(nachricht);
        zeiten.push_back(std::chrono::duration<double>(Uhr::now() - anfang).count());
    }
    // After sorting, the middle index gives the median: index 3 of 7 passes, index 0 of a single
    // pass.
    std::sort(zeiten.begin(), zeiten.end());
    return zeiten[zeiten.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    g_mime_init();
    // Fixed seed: every run generates identical random attachments.
    std::mt19937 zufall(42);
    std::vector<Last> lasten;
    if (argc > 1) {
        Last korpus{"corpus", {}};
        // Only .eml files in the top level of the folder are read.
        for (const auto& eintrag : std::filesystem::directory_iterator(argv[1])) {
            if (eintrag.path().extension() == ".eml")
                korpus.nachrichten.push_back(*nevlo::leseDatei(eintrag.path()));
        }
        // Small messages: repeat them so one pass takes long enough to time.
        const std::size_t einmal = korpus.nachrichten.size();
        for (int i = 0; i < 50; ++i)
            korpus.nachrichten.insert(korpus.nachrichten.end(), korpus.nachrichten.begin(),
                                      korpus.nachrichten.begin() + static_cast<long>(einmal));
        // A folder without .eml files adds no load.
        if (einmal > 0) lasten.push_back(std::move(korpus));
    }
    lasten.push_back({"25 MB, 220 parts", {grosseNachricht(zufall)}});
    lasten.push_back({"digest, 5,000 parts", {vieleKleineTeile()}});

    std::printf("%-22s %12s %12s %12s %8s\n", "load", "MB", "ours MB/s", "GMime MB/s", "ratio");
    for (const Last& last : lasten) {
        std::size_t unsere = 0;
        std::size_t ihre = 0;
        const double mb = static_cast<double>(last.bytes()) / 1e6;
        // One pass each to warm caches and the allocator before measuring.
        medianSekunden(last, 1, unsereZerlegung, unsere);
        medianSekunden(last, 1, gmimeZerlegung, ihre);
        const double wir = medianSekunden(last, 7, unsereZerlegung, unsere);
        const double gmime = medianSekunden(last, 7, gmimeZerlegung, ihre);
        // gmime/wir equals our MB/s divided by GMime's: 0.5 s for us against 1.0 s for GMime
        // prints 2.00.
        std::printf("%-22s %12.2f %12.1f %12.1f %8.2f\n", last.name.c_str(), mb, mb / wir,
                    mb / gmime, gmime / wir);
        // A zero sum means one side decoded nothing, which would make its timing meaningless.
        if (unsere == 0 || ihre == 0) std::fprintf(stderr, "a reader produced nothing\n");
    }
    std::printf("ratio = our throughput / GMime's (above 1: faster)\n");
    return 0;
}
