#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nevlo::imap {

// Turns the bytes an IMAP server sends into whole responses, without knowing where the bytes come
// from. A protocol with literals is not read line by line: a line that ends with "{n}" is followed
// by exactly n bytes, which may hold CRLF, ")" or anything else, and then by the rest of the line,
// which may announce the next literal. The limits keep a hostile server from growing our memory.
// After a throw the stream is out of step: drop the connection.
class ImapLeser {
public:
    // `maxZeilenBytes`: the text of one response apart from its literals; `maxLiteralBytes`: all
    // literal bytes of one response together.
    ImapLeser(std::size_t maxZeilenBytes, std::size_t maxLiteralBytes);

    void fuettere(std::string_view bytes);

    // The next complete response: its line without the final CRLF, each literal kept in place as
    // "{n}" CRLF and its n bytes (a bare LF is taken for CRLF; the form the readers of
    // ImapAntwort.h take). nullopt: more bytes are needed. Throws ImapFehler "Die Antwort des
    // Mailservers ist zu groß" when a limit is exceeded.
    std::optional<std::string> naechste();

    // Bytes of a response that is not complete yet have arrived: a stream ending now ended in the
    // middle of a response.
    bool mittenInAntwort() const;

    // How many literal bytes the response being read still needs; 0 while a line is being read.
    std::size_t fehlendeLiteralBytes() const { return literalRest_; }

private:
    enum class Stueck { unvollstaendig, zeilenende, literalFolgt };
    Stueck leseZeilenstueck();
    void pruefeZeile(std::size_t zusatz) const;

    std::size_t maxZeilenBytes_;
    std::size_t maxLiteralBytes_;
    std::string puffer_;       // received, not yet taken
    std::size_t gelesen_ = 0;  // bytes at the front of puffer_ already taken
    std::size_t gesucht_ = 0;  // bytes after gelesen_ already searched for a line end
    std::string antwort_;      // the response so far
    std::size_t zeilenBytes_ = 0;
    std::size_t literalBytes_ = 0;
    std::size_t literalRest_ = 0;
};

}  // namespace nevlo::imap
