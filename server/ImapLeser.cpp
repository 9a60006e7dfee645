/*
 * Reassembles server responses from a byte stream. fuettere only appends to puffer_. naechste
 * alternates between copying pending literal bytes and reading line pieces, and it stops at a
 * piece that announces no literal. gelesen_ marks consumed bytes, and gesucht_ keeps a partial
 * line from being searched again. zeilenBytes_ and literalBytes_ count per response against the
 * limits and are reset when a response is handed out.
 */
#include "ImapLeser.h"

#include "ImapAntwort.h"
#include "grundlagen/Fehler.h"

#include <algorithm>

namespace nevlo::imap {

namespace {

[[noreturn]] void zuGross() {
    throw ImapFehler("Die Antwort des Mailservers ist zu groß");
}

}  // namespace

ImapLeser::ImapLeser(std::size_t maxZeilenBytes, std::size_t maxLiteralBytes)
    : maxZeilenBytes_(maxZeilenBytes), maxLiteralBytes_(maxLiteralBytes) {}

void ImapLeser::fuettere(std::string_view bytes) {
    // Taken bytes are dropped before the buffer grows, so a long stream keeps it small.
    if (gelesen_ > 0 && gelesen_ >= puffer_.size() / 2) {
        puffer_.erase(0, gelesen_);
        gelesen_ = 0;
    }
    puffer_.append(bytes);
}

bool ImapLeser::mittenInAntwort() const {
    // Unread buffered bytes count too, even when they only begin the next response.
    return !antwort_.empty() || literalRest_ > 0 || zeilenBytes_ > 0 || puffer_.size() > gelesen_;
}

void ImapLeser::pruefeZeile(std::size_t zusatz) const {
    // Checking zusatz first keeps maxZeilenBytes_ - zusatz from wrapping below zero.
    if (zusatz > maxZeilenBytes_ || zeilenBytes_ > maxZeilenBytes_ - zusatz) zuGross();
}

// Takes the next line piece up to its line end into antwort_.
ImapLeser::Stueck ImapLeser::leseZeilenstueck() {
    const std::string_view offen = std::string_view(puffer_).substr(gelesen_);
    const auto ende = offen.find('\n', gesucht_);
    if (ende == std::string_view::npos) {
        // The next call resumes the search where this one stopped. The limit check also stops a
        // line that keeps growing before its LF arrives.
        gesucht_ = offen.size();
        pruefeZeile(offen.size());
        return Stueck::unvollstaendig;
    }
    std::string_view stueck = offen.substr(0, ende);
    if (!stueck.empty() && stueck.back() == '\r') stueck.remove_suffix(1);
    pruefeZeile(stueck.size());
    zeilenBytes_ += stueck.size();
    // An empty antwort_ tells literalAnkuendigung that this is the response's first line.
    const auto ansage = literalAnkuendigung(stueck, antwort_.empty());
    antwort_.append(stueck);
    gelesen_ += ende + 1;
    gesucht_ = 0;
    if (!ansage) return Stueck::zeilenende;
    // literalBytes_ never exceeds maxLiteralBytes_, so the subtraction cannot wrap. The 64-bit
    // length is compared before it is narrowed to size_t on the next line.
    if (ansage->laenge > maxLiteralBytes_ - literalBytes_) zuGross();
    literalRest_ = static_cast<std::size_t>(ansage->laenge);
    literalBytes_ += literalRest_;
    // The literal is kept after a CRLF even when the server sent a bare LF, which gives the form
    // the readers expect.
    antwort_ += "\r\n";
    return Stueck::literalFolgt;
}

std::optional<std::string> ImapLeser::naechste() {
    for (;;) {
        if (literalRest_ > 0) {
            const std::size_t nimm = std::min(puffer_.size() - gelesen_, literalRest_);
            antwort_.append(puffer_, gelesen_, nimm);
            gelesen_ += nimm;
            literalRest_ -= nimm;
            if (literalRest_ > 0) return std::nullopt;
        }
        const auto stueck = leseZeilenstueck();
        if (stueck == Stueck::unvollstaendig) return std::nullopt;
        if (stueck == Stueck::zeilenende) break;
    }
    std::string fertig = std::move(antwort_);
    antwort_.clear();
    zeilenBytes_ = 0;
    literalBytes_ = 0;
    return fertig;
}

}  // namespace nevlo::imap
