// The TLS client stream through libtls: certificate and host name checked
// against the system's authorities by default, old protocol versions off.
// libtls is loaded when the first stream starts: loading OpenSSL costs
// about 2 MB and several milliseconds that a plain session need not pay.
#include "platform/host_socket_tls.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <tls.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host_socket.h"

namespace {

// The libtls calls used, looked up by name.
struct Libtls {
    decltype(&::tls_init) init = nullptr;
    decltype(&::tls_config_new) configNew = nullptr;
    decltype(&::tls_config_free) configFree = nullptr;
    decltype(&::tls_config_error) configError = nullptr;
    decltype(&::tls_config_set_ca_file) setCaFile = nullptr;
    decltype(&::tls_config_set_ca_path) setCaPath = nullptr;
    decltype(&::tls_config_set_keypair_file) setKeypairFile = nullptr;
    decltype(&::tls_config_insecure_noverifycert) noVerifyCert = nullptr;
    decltype(&::tls_config_insecure_noverifyname) noVerifyName = nullptr;
    decltype(&::tls_client) client = nullptr;
    decltype(&::tls_configure) configure = nullptr;
    decltype(&::tls_connect_socket) connectSocket = nullptr;
    decltype(&::tls_handshake) handshake = nullptr;
    decltype(&::tls_read) read = nullptr;
    decltype(&::tls_write) write = nullptr;
    decltype(&::tls_close) close = nullptr;
    decltype(&::tls_free) free = nullptr;
    decltype(&::tls_error) error = nullptr;
    // From OpenSSL, which libtls brings: where the system keeps its
    // authorities, and the variables that name other places.
    const char* (*certFile)() = nullptr;
    const char* (*certDir)() = nullptr;
    const char* (*certFileVariable)() = nullptr;
    const char* (*certDirVariable)() = nullptr;
};

Libtls lib;
bool loaded = false;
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

template <typename Function>
bool Bind(void* library, const char* name, Function*& function) {
    function = reinterpret_cast<Function*>(dlsym(library, name));
    return function != nullptr;
}

bool BindAll(void* library) {
    return Bind(library, "tls_init", lib.init) && Bind(library, "tls_config_new", lib.configNew) &&
           Bind(library, "tls_config_free", lib.configFree) &&
           Bind(library, "tls_config_error", lib.configError) &&
           Bind(library, "tls_config_set_ca_file", lib.setCaFile) &&
           Bind(library, "tls_config_set_ca_path", lib.setCaPath) &&
           Bind(library, "tls_config_set_keypair_file", lib.setKeypairFile) &&
           Bind(library, "tls_config_insecure_noverifycert", lib.noVerifyCert) &&
           Bind(library, "tls_config_insecure_noverifyname", lib.noVerifyName) &&
           Bind(library, "tls_client", lib.client) &&
           Bind(library, "tls_configure", lib.configure) &&
           Bind(library, "tls_connect_socket", lib.connectSocket) &&
           Bind(library, "tls_handshake", lib.handshake) && Bind(library, "tls_read", lib.read) &&
           Bind(library, "tls_write", lib.write) && Bind(library, "tls_close", lib.close) &&
           Bind(library, "tls_free", lib.free) && Bind(library, "tls_error", lib.error) &&
           Bind(library, "X509_get_default_cert_file", lib.certFile) &&
           Bind(library, "X509_get_default_cert_dir", lib.certDir) &&
           Bind(library, "X509_get_default_cert_file_env", lib.certFileVariable) &&
           Bind(library, "X509_get_default_cert_dir_env", lib.certDirVariable);
}

// Loads libtls once for the run; false with the reason kept.
bool LoadLibtls() {
    if (loaded) return true;
    void* library = dlopen(VIMO_LIBTLS_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return SetUpFailed(dlerror());
    if (!BindAll(library)) return SetUpFailed(VIMO_LIBTLS_SONAME " lacks a function vimo calls");
    loaded = true;
    return true;
}

// Turns libtls's "try again when readable/writable" into a would-block.
std::int32_t Unfinished(ssize_t result, const char* reason) {
    if (result == TLS_WANT_POLLIN) return host::NoteFailure(reason, true, host::Ready::kReadable);
    if (result == TLS_WANT_POLLOUT) return host::NoteFailure(reason, true, host::Ready::kWritable);
    return host::NoteFailure(Reason(lib.error(session)), false, host::Ready::kReadable);
}

// True for the name OpenSSL looks an authority up by: eight hex digits of
// its subject's hash, a dot, and a number ("5ad8a5d6.0").
bool IsHashName(const char* name) {
    std::size_t hexDigits = std::strspn(name, "0123456789abcdef");
    if (hexDigits != 8 || name[8] != '.') return false;
    std::size_t digits = std::strspn(name + 9, "0123456789");
    return digits > 0 && name[9 + digits] == '\0';
}

bool HoldsHashNames(const char* dir) {
    DIR* listing = opendir(dir);
    if (listing == nullptr) return false;
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(listing);
        if (entry == nullptr) break;
        found = IsHashName(entry->d_name);
    }
    closedir(listing);
    return found;
}

bool SameFile(const char* one, const char* other) {
    struct stat first, second;
    return stat(one, &first) == 0 && stat(other, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// libtls's default trusts OpenSSL's bundle of authorities (SSL_CERT_FILE,
// or the system's) and its directory of them (SSL_CERT_DIR, or the
// system's), and parses the whole bundle: about 800 KB held for the session.
// Where the bundle is the system's and the system keeps the same authorities
// one file each under their hashes, the system's directory stands in for it,
// and OpenSSL reads only the authority that a server's chain names. Empty
// where that does not hold (libtls's default then).
std::string DirectoriesOfAuthorities() {
    const char* file = secure_getenv(lib.certFileVariable());
    const char* systemDir = lib.certDir();
    if ((file != nullptr && !SameFile(file, lib.certFile())) || !HoldsHashNames(systemDir)) {
        return "";
    }
    const char* dir = secure_getenv(lib.certDirVariable());
    if (dir == nullptr || SameFile(dir, systemDir)) return systemDir;
    return std::string(dir) + ":" + systemDir;  // OpenSSL's list of directories
}

bool Configure(const host::TlsSetup& setup) {
    if (setup.caFile[0] != '\0') {
        if (lib.setCaFile(config, setup.caFile) != 0) return false;
    } else if (setup.verify) {
        std::string dirs = DirectoriesOfAuthorities();
        if (!dirs.empty() && lib.setCaPath(config, dirs.c_str()) != 0) return false;
    }
    if (setup.certFile[0] != '\0' &&
        lib.setKeypairFile(config, setup.certFile, setup.certFile) != 0) {
        return false;
    }
    if (!setup.verify) {
        lib.noVerifyCert(config);
        lib.noVerifyName(config);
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
    if (!LoadLibtls()) return false;
    if (lib.init() != 0) return SetUpFailed("the TLS library did not start");
    config = lib.configNew();
    if (config == nullptr) return SetUpFailed("no memory for the TLS settings");
    if (!Configure(setup)) return SetUpFailed(lib.configError(config));
    session = lib.client();
    if (session == nullptr) return SetUpFailed("no memory for the TLS stream");
    if (lib.configure(session, config) != 0 ||
        lib.connectSocket(session, fd, setup.serverName) != 0) {
        return SetUpFailed(lib.error(session));
    }
    sessionFd = fd;
    return true;
}

int TlsHandshake(int fd) {
    if (!tls::On(fd)) {
        NoteFailure("no TLS stream on this socket", false, Ready::kReadable);
        return -1;
    }
    int result = lib.handshake(session);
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
    ssize_t sent = lib.write(session, bytes, std::size_t(count));
    return sent >= 0 ? std::int32_t(sent) : Unfinished(sent, "the TLS stream is busy");
}

std::int32_t Receive(void* buffer, std::int32_t room) {
    if (failed) return 0;
    ssize_t got = lib.read(session, buffer, std::size_t(room));
    if (got >= 0) return std::int32_t(got);
    std::int32_t result = Unfinished(got, "nothing received yet");
    failed = !LastCallWouldBlock();
    return result;
}

void Close() {
    if (session != nullptr) {
        lib.close(session);  // once: a socket that does not take the notice is closed anyway
        lib.free(session);
    }
    if (config != nullptr) lib.configFree(config);
    session = nullptr;
    config = nullptr;
    sessionFd = -1;
    failed = false;
}

}  // namespace tls
}  // namespace host
