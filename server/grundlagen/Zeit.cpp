/*
 * Gives the program's clock as the system clock plus a test offset in seconds. The offset is the
 * sum of one set in-process by setzeUhrVersatz() and one read from the file named by
 * NEVLO_MAIL_UHR_DATEI on every call. jetzt() is derived from jetztMillisekunden(), so both always
 * see the same offset.
 */
#include "grundlagen/Zeit.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace nevlo {

namespace {

std::atomic<std::int64_t> versatzImProzess{0};

std::int64_t versatzAusDatei() {
    const char* datei = std::getenv("NEVLO_MAIL_UHR_DATEI");
    if (datei == nullptr || *datei == '\0') return 0;
    std::ifstream ein(datei);
    std::string text;
    std::getline(ein, text);
    std::int64_t versatz = 0;
    // A missing or empty file, or text that does not start with a number, leaves versatz at 0; a
    // leading '-' moves the clock back.
    std::from_chars(text.data(), text.data() + text.size(), versatz);
    return versatz;
}

std::int64_t versatzMillisekunden() {
    // Both offsets are added before scaling: 1 in-process and 2 from the file give 3000 ms.
    return (versatzImProzess.load(std::memory_order_relaxed) + versatzAusDatei()) * 1000;
}

}  // namespace

std::int64_t jetztMillisekunden() {
    const auto seitEpoche = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(seitEpoche).count() +
           versatzMillisekunden();
}

std::int64_t jetzt() {
    return jetztMillisekunden() / 1000;
}

std::string httpDatum(std::int64_t sekunden) {
    const auto zeit = static_cast<std::time_t>(sekunden);
    std::tm teile{};
    gmtime_r(&zeit, &teile);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &teile);
    return text;
}

void setzeUhrVersatz(std::int64_t sekunden) {
    versatzImProzess.store(sekunden, std::memory_order_relaxed);
}

}  // namespace nevlo
