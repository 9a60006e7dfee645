/*
 * Opens the lock file through oeffneSperrdatei, creating it with mode 0600 if absent, and takes an
 * exclusive flock on it. warte blocks until the lock is free, and versuche gives up at once. The
 * returned Sperre owns the descriptor, so the lock lasts exactly as long as that object.
 */
#include "grundlagen/Sperre.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace nevlo {

namespace {

Dateideskriptor oeffneSperrdatei(const std::filesystem::path& pfad) {
    Dateideskriptor fd(::open(pfad.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.offen()) throw std::system_error(errno, std::generic_category(), "Sperre öffnen");
    return fd;
}

}  // namespace

Sperre Sperre::warte(const std::filesystem::path& pfad) {
    Dateideskriptor fd = oeffneSperrdatei(pfad);
    // A signal that interrupts the wait only restarts it; any other flock error is thrown.
    while (::flock(fd.fd(), LOCK_EX) != 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "Sperre");
    }
    return Sperre(std::move(fd));
}

std::optional<Sperre> Sperre::versuche(const std::filesystem::path& pfad) {
    Dateideskriptor fd = oeffneSperrdatei(pfad);
    if (::flock(fd.fd(), LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means someone else holds the lock; fd closes on return and leaves the file
        // in place.
        if (errno == EWOULDBLOCK) return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "Sperre");
    }
    return Sperre(std::move(fd));
}

}  // namespace nevlo
