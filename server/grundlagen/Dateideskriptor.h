/*
 * Wraps a POSIX descriptor so exactly one owner closes it. Moves hand the number over and leave
 * the source at -1, and schliesse() resets to -1, so repeated calls and the destructor do nothing.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace nevlo {

// Owns one open file descriptor and closes it exactly once.
class Dateideskriptor {
public:
    Dateideskriptor() = default;
    explicit Dateideskriptor(int fd) : fd_(fd) {}
    Dateideskriptor(Dateideskriptor&& anderer) noexcept : fd_(std::exchange(anderer.fd_, -1)) {}
    Dateideskriptor& operator=(Dateideskriptor&& anderer) noexcept {
        if (this != &anderer) {
            schliesse();
            fd_ = std::exchange(anderer.fd_, -1);
        }
        return *this;
    }
    Dateideskriptor(const Dateideskriptor&) = delete;
    Dateideskriptor& operator=(const Dateideskriptor&) = delete;
    ~Dateideskriptor() { schliesse(); }

    int fd() const { return fd_; }
    // Zero counts as open; only negative values mean none.
    bool offen() const { return fd_ >= 0; }
    void schliesse() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace nevlo
