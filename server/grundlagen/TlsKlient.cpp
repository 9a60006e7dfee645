#include "grundlagen/TlsKlient.h"

#include <openssl/err.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

namespace nevlo {

namespace {

// The socket BIO writes with MSG_NOSIGNAL: OpenSSL's own writes with write(2), and a server
// that has gone away would kill the whole program with SIGPIPE. The BIO keeps the socket's
// number as its data.
int bioFd(BIO* bio) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

int bioSchreiben(BIO* bio, const char* daten, std::size_t laenge, std::size_t* geschrieben) {
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = ::send(bioFd(bio), daten, laenge, MSG_NOSIGNAL);
        if (n >= 0) {
            *geschrieben = static_cast<std::size_t>(n);
            return 1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
        return 0;
    }
}

int bioLesen(BIO* bio, char* ziel, std::size_t laenge, std::size_t* gelesen) {
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = ::recv(bioFd(bio), ziel, laenge, 0);
        if (n > 0) {
            *gelesen = static_cast<std::size_t>(n);
            return 1;
        }
        if (n == 0) {
            BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
        return 0;
    }
}

long bioSteuern(BIO* bio, int befehl, long, void*) {
    switch (befehl) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_EOF:
            return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
        default:
            return 0;
    }
}

int bioAnlegen(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* socketOhneSigpipe() {
    static BIO_METHOD* const methode = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "nevlo-socket");
        BIO_meth_set_write_ex(m, bioSchreiben);
        BIO_meth_set_read_ex(m, bioLesen);
        BIO_meth_set_ctrl(m, bioSteuern);
        BIO_meth_set_create(m, bioAnlegen);
        return m;
    }();
    return methode;
}

struct SpeicherFreigabe {
    void operator()(X509_STORE* speicher) const noexcept { X509_STORE_free(speicher); }
};
using Zertifikatspeicher = std::unique_ptr<X509_STORE, SpeicherFreigabe>;

// The trusted CAs: the system's, and those of the file NEVLO_MAIL_ZUSATZ_CA names. Reading the
// system's bundle takes tens of milliseconds, so the store is made once per process and value of
// the variable and shared by every connection (OpenSSL locks it inside). nullptr when the extra
// file cannot be read.
Zertifikatspeicher vertrauteCas() {
    static std::mutex sperre;
    static std::string geladenFuer;
    static Zertifikatspeicher geladen;
    const char* zusatz = std::getenv("NEVLO_MAIL_ZUSATZ_CA");
    const std::string pfad = zusatz != nullptr ? zusatz : "";
    std::lock_guard<std::mutex> halten(sperre);
    if (!geladen || geladenFuer != pfad) {
        Zertifikatspeicher neu(X509_STORE_new());
        if (!neu) throw std::bad_alloc();
        if (X509_STORE_set_default_paths(neu.get()) != 1) ERR_clear_error();
        if (!pfad.empty() && X509_STORE_load_file(neu.get(), pfad.c_str()) != 1) {
            ERR_clear_error();
            return nullptr;
        }
        geladen = std::move(neu);
        geladenFuer = pfad;
    }
    X509_STORE_up_ref(geladen.get());
    return Zertifikatspeicher(geladen.get());
}

}  // namespace

SslKontext tlsKlientKontext(bool pruefen) {
    SslKontext kontext(SSL_CTX_new(TLS_client_method()));
    if (!kontext) throw std::bad_alloc();
    SSL_CTX_set_min_proto_version(kontext.get(), TLS1_2_VERSION);
    SSL_CTX_set_options(kontext.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(kontext.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (!pruefen) {
        SSL_CTX_set_verify(kontext.get(), SSL_VERIFY_NONE, nullptr);
        return kontext;
    }
    SSL_CTX_set_verify(kontext.get(), SSL_VERIFY_PEER, nullptr);
    const Zertifikatspeicher cas = vertrauteCas();
    if (!cas) return nullptr;
    SSL_CTX_set1_cert_store(kontext.get(), cas.get());
    return kontext;
}

BIO* socketBioOhneSigpipe(int fd) {
    BIO* bio = BIO_new(socketOhneSigpipe());
    if (bio != nullptr) BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    return bio;
}

}  // namespace nevlo
