/*
 * Builds a short-lived certificate, runs an HTTPS server on it and makes Ed25519 signatures, so
 * network code can be tested without leaving the machine. The server's constructor writes the
 * certificate and key files first, loads them, binds a port and starts the listening thread,
 * returning once the server runs. A test then reaches it through server() and url(), and hands
 * certificate() to its client as the trusted root. The key class stands apart from the server and
 * gives its results as base64.
 */
#pragma once

// A loopback HTTPS server for tests, with a throwaway self-signed certificate that the test's
// HTTP client trusts, and throwaway Ed25519 keys. Header-only: the test programs that use it link
// cpp-httplib and OpenSSL themselves.

#include "Platform/Foundation/Hashing.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::testing {

// Writes a P-256 key and a certificate for "localhost" and 127.0.0.1 into `folder`.
inline void writeSelfSignedCertificate(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* x509 = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, which the extensions below need.
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    // Starting an hour in the past keeps a small clock difference from making the certificate not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509), 3600 * 24);
    X509_set_pubkey(x509, pkey);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(x509, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
    // url() addresses the server by IP, so a client's host check needs the IP entry; the common
    // name "localhost" would not match it.
    for (const auto& [id, value] : std::vector<std::pair<int, const char*>>{
             {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
        X509_add_ext(x509, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    X509_sign(x509, pkey, EVP_sha256());
    FILE* out = std::fopen(certificate.c_str(), "w");
    PEM_write_X509(out, x509);
    std::fclose(out);
    out = std::fopen(key.c_str(), "w");
    PEM_write_PrivateKey(out, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(x509);
    EVP_PKEY_free(pkey);
}

// An HTTPS server on 127.0.0.1 at a free port, serving on its own thread until destroyed.
class LoopbackHttpsServer {
public:
    explicit LoopbackHttpsServer(const std::filesystem::path& folder)
        : mCertificate(folder / "loopback-cert.pem"), mKey(folder / "loopback-key.pem") {
        writeSelfSignedCertificate(mCertificate, mKey);
        mServer = std::make_unique<httplib::SSLServer>(mCertificate.c_str(), mKey.c_str());
        // Binding before the thread starts means mPort is already set when the constructor
        // returns; the wait below keeps requests and the destructor's stop() from coming before
        // the server runs.
        mPort = mServer->bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer->listen_after_bind(); });
        while (!mServer->is_running()) std::this_thread::yield();
    }
    ~LoopbackHttpsServer() {
        // stop() makes listen_after_bind() return so that join() can finish; destroying a thread
        // that is still joinable would terminate the process.
        mServer->stop();
        mThread.join();
    }

    httplib::SSLServer& server() { return *mServer; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(mPort) + path; }
    const std::filesystem::path& certificate() const { return mCertificate; }

private:
    std::filesystem::path mCertificate, mKey;
    std::unique_ptr<httplib::SSLServer> mServer;
    int mPort = 0;
    std::thread mThread;
};

// A throwaway Ed25519 key pair.
class Ed25519Keys {
public:
    Ed25519Keys() : mKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~Ed25519Keys() { EVP_PKEY_free(mKey); }
    // A copy would hold the same raw pointer and free the key twice.
    Ed25519Keys(const Ed25519Keys&) = delete;
    Ed25519Keys& operator=(const Ed25519Keys&) = delete;

    std::vector<std::uint8_t> publicKey() const {
        std::vector<std::uint8_t> bytes(32);
        std::size_t length = bytes.size();
        EVP_PKEY_get_raw_public_key(mKey, bytes.data(), &length);
        return bytes;
    }
    std::string publicKeyBase64() const { return platform::Hashing::base64Encode(publicKey()); }
    std::string signBase64(const std::string& message) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // Ed25519 takes no separate digest, hence the null, and signs the whole message in a
        // single EVP_DigestSign call; its signatures are 64 bytes long.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, mKey);
        std::vector<std::uint8_t> signature(64);
        std::size_t length = signature.size();
        EVP_DigestSign(context, signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        EVP_MD_CTX_free(context);
        return platform::Hashing::base64Encode(signature);
    }

private:
    EVP_PKEY* mKey;
};

} // namespace tessaly::testing
