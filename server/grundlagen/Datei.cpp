/*
 * Replaces files whole through a sibling file, reads whole files, and compares or creates
 * directories. GanzeDatei's constructor opens the sibling, schreibe() appends to it, and
 * festschreiben() syncs, closes and renames it over the target. When festschreiben() is skipped or
 * throws, the destructor removes the sibling. Failures become std::system_error built from errno.
 */
#include "grundlagen/Datei.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "grundlagen/Krypto.h"

namespace nevlo {

namespace {

[[noreturn]] void wirfSystemfehler(const char* was) {
    throw std::system_error(errno, std::generic_category(), was);
}

}  // namespace

GanzeDatei::GanzeDatei(std::filesystem::path ziel, mode_t rechte, Neuname neuname)
    : ziel_(std::move(ziel)) {
    neu_ = ziel_;
    // Eindeutig adds 16 hex characters from 8 random bytes. O_TRUNC lets Gemeinsam reuse a sibling
    // left behind by an aborted run.
    neu_ += neuname == Neuname::Gemeinsam ? ".neu" : ".neu-" + zufallsHex(8);
    fd_ = Dateideskriptor(::open(neu_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, rechte));
    if (!fd_.offen()) wirfSystemfehler("Datei anlegen");
    // open() applies the umask; the permission must hold exactly.
    if (::fchmod(fd_.fd(), rechte) != 0) {
        // close() and unlink() may overwrite errno, so fchmod's error is kept for the exception.
        const int fehler = errno;
        fd_.schliesse();
        ::unlink(neu_.c_str());
        errno = fehler;
        wirfSystemfehler("Rechte setzen");
    }
}

GanzeDatei::~GanzeDatei() {
    // This path is also reached when festschreiben() threw, which leaves the target untouched.
    if (festgeschrieben_) return;
    fd_.schliesse();
    ::unlink(neu_.c_str());
}

void GanzeDatei::schreibe(std::string_view inhalt) {
    while (!inhalt.empty()) {
        const ssize_t geschrieben = ::write(fd_.fd(), inhalt.data(), inhalt.size());
        if (geschrieben < 0) {
            if (errno == EINTR) continue;
            wirfSystemfehler("Datei schreiben");
        }
        inhalt.remove_prefix(static_cast<std::size_t>(geschrieben));
    }
}

void GanzeDatei::festschreiben() {
    // Syncing first puts the content on disk before the name points to it.
    if (::fsync(fd_.fd()) != 0) wirfSystemfehler("Datei sichern");
    fd_.schliesse();
    if (::rename(neu_.c_str(), ziel_.c_str()) != 0) wirfSystemfehler("Datei ersetzen");
    festgeschrieben_ = true;
}

void schreibeGanzeDatei(const std::filesystem::path& ziel, std::string_view inhalt, mode_t rechte,
                        GanzeDatei::Neuname neuname) {
    GanzeDatei datei(ziel, rechte, neuname);
    datei.schreibe(inhalt);
    datei.festschreiben();
}

std::optional<std::string> leseDatei(const std::filesystem::path& pfad) {
    Dateideskriptor fd(::open(pfad.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.offen()) {
        if (errno == ENOENT) return std::nullopt;
        wirfSystemfehler("Datei lesen");
    }
    std::string inhalt;
    struct stat info {};
    // The size only reserves memory; reading runs to end of file regardless. An existing empty
    // file gives "", not nullopt.
    if (::fstat(fd.fd(), &info) == 0 && info.st_size > 0) {
        inhalt.reserve(static_cast<std::size_t>(info.st_size));
    }
    char puffer[65536];
    for (;;) {
        const ssize_t gelesen = ::read(fd.fd(), puffer, sizeof puffer);
        if (gelesen == 0) break;
        if (gelesen < 0) {
            if (errno == EINTR) continue;
            wirfSystemfehler("Datei lesen");
        }
        inhalt.append(puffer, static_cast<std::size_t>(gelesen));
    }
    return inhalt;
}

bool liegtUnter(const std::filesystem::path& innen, const std::filesystem::path& aussen) {
    auto [ende, _] = std::mismatch(aussen.begin(), aussen.end(), innen.begin(), innen.end());
    // The comparison is component-wise, so /srv/dx is not under /srv/d. A trailing "/" makes
    // aussen end in an empty component, and stopping there with nothing after it counts as inside.
    return ende == aussen.end() || (std::next(ende) == aussen.end() && ende->empty());
}

bool ordnerAnlegen(const std::filesystem::path& pfad, mode_t rechte) noexcept {
    std::error_code fehler;
    if (std::filesystem::is_directory(pfad, fehler)) return true;
    if (pfad.has_parent_path() && pfad.parent_path() != pfad) {
        ordnerAnlegen(pfad.parent_path(), rechte);
    }
    if (::mkdir(pfad.c_str(), rechte) == 0) {
        ::chmod(pfad.c_str(), rechte);  // mkdir applies the umask
        return true;
    }
    // A concurrent creation counts only if the result is a directory; an existing plain file gives
    // false.
    return errno == EEXIST && std::filesystem::is_directory(pfad, fehler);
}

}  // namespace nevlo
