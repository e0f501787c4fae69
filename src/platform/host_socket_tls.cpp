// The TLS client stream through libtls: certificate and host name checked
// against the system's authorities by default, old protocol versions off.
#include "platform/host_socket_tls.h"

#include <tls.h>

#include <csignal>

#include "platform/host_socket.h"

namespace {

tls* session = nullptr;
tls_config* config = nullptr;
int sessionFd = -1;
// A stream that failed answers with its end from then on: libtls would
// repeat the failure for ever, and the transport would never see the end.
bool failed = false;

// libtls leaves no reason for some failures.
const char* Reason(const char* text) {
    return text != nullptr ? text : "unknown TLS failure";
}

bool SetUpFailed(const char* reason) {
    host::NoteFailure(Reason(reason), false, host::Ready::kReadable);
    host::tls::Close();
    return false;
}

// Turns libtls's "try again when readable/writable" into a would-block.
std::int32_t Unfinished(ssize_t result, const char* reason) {
    if (result == TLS_WANT_POLLIN) return host::NoteFailure(reason, true, host::Ready::kReadable);
    if (result == TLS_WANT_POLLOUT) return host::NoteFailure(reason, true, host::Ready::kWritable);
    return host::NoteFailure(Reason(tls_error(session)), false, host::Ready::kReadable);
}

bool Configure(const host::TlsSetup& setup) {
    if (setup.caFile[0] != '\0' && tls_config_set_ca_file(config, setup.caFile) != 0) return false;
    if (setup.certFile[0] != '\0' &&
        tls_config_set_keypair_file(config, setup.certFile, setup.certFile) != 0) {
        return false;
    }
    if (!setup.verify) {
        tls_config_insecure_noverifycert(config);
        tls_config_insecure_noverifyname(config);
    }
    return true;
}

}  // namespace

namespace host {

bool StartTls(int fd, const TlsSetup& setup) {
    tls::Close();
    // OpenSSL writes to the socket without MSG_NOSIGNAL: a peer that is gone
    // must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls_init() != 0) return SetUpFailed("the TLS library did not start");
    config = tls_config_new();
    if (config == nullptr) return SetUpFailed("no memory for the TLS settings");
    if (!Configure(setup)) return SetUpFailed(tls_config_error(config));
    session = tls_client();
    if (session == nullptr) return SetUpFailed("no memory for the TLS stream");
    if (tls_configure(session, config) != 0 ||
        tls_connect_socket(session, fd, setup.serverName) != 0) {
        return SetUpFailed(tls_error(session));
    }
    sessionFd = fd;
    return true;
}

int TlsHandshake(int fd) {
    if (!tls::On(fd)) {
        NoteFailure("no TLS stream on this socket", false, Ready::kReadable);
        return -1;
    }
    int result = tls_handshake(session);
    if (result == 0) return 1;
    Unfinished(result, "the TLS handshake is not done yet");
    return LastCallWouldBlock() ? 0 : -1;
}

namespace tls {

bool On(int fd) {
    return session != nullptr && fd == sessionFd;
}

std::int32_t Send(const void* bytes, std::int32_t count) {
    if (failed) return NoteFailure("the TLS stream has failed", false, Ready::kWritable);
    // An empty write would read as a failure in libtls; a socket takes it as nothing.
    if (count == 0) return 0;
    ssize_t sent = tls_write(session, bytes, std::size_t(count));
    return sent >= 0 ? std::int32_t(sent) : Unfinished(sent, "the TLS stream is busy");
}

std::int32_t Receive(void* buffer, std::int32_t room) {
    if (failed) return 0;
    ssize_t got = tls_read(session, buffer, std::size_t(room));
    if (got >= 0) return std::int32_t(got);
    std::int32_t result = Unfinished(got, "nothing received yet");
    failed = !LastCallWouldBlock();
    return result;
}

void Close() {
    if (session != nullptr) {
        tls_close(session);  // once: a socket that does not take the notice is closed anyway
        tls_free(session);
    }
    if (config != nullptr) tls_config_free(config);
    session = nullptr;
    config = nullptr;
    sessionFd = -1;
    failed = false;
}

}  // namespace tls
}  // namespace host
