#pragma once

// A loopback HTTPS wallpaper server for the gallery's tests: a certificate made for 127.0.0.1 at
// start (the tests trust it through the HTTP client's certificate authorities), files served
// from a table, and answers that can be slow, broken or too large.

#include "tests/Support/TemporaryDirectory.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::testing {

// Writes a self-signed certificate for 127.0.0.1 and its key as PEM files.
inline void makeCertificate(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    EVP_PKEY* pkey = EVP_EC_gen("prime256v1");
    X509* x509 = X509_new();
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509), 3600 * 24);
    X509_set_pubkey(x509, pkey);
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x509, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
    for (const auto& [id, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
        X509_add_ext(x509, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(x509, pkey, EVP_sha256());
    FILE* out = std::fopen(certificate.c_str(), "wb");
    PEM_write_X509(out, x509);
    std::fclose(out);
    out = std::fopen(key.c_str(), "wb");
    PEM_write_PrivateKey(out, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(x509);
    EVP_PKEY_free(pkey);
}

class GalleryServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        // Sent in pieces of this many bytes with a pause between them (0: all at once).
        std::size_t piece = 0;
        double pause = 0;
        // Bytes sent after the body without announcing them (a server that says less than it sends).
        std::size_t extra = 0;
        bool announceLength = true;
        // Held until release() before the body is sent.
        bool held = false;
    };

    GalleryServer() {
        makeCertificate(folder / "server.pem", folder / "server.key");
        server = std::make_unique<httplib::SSLServer>((folder / "server.pem").c_str(), (folder / "server.key").c_str());
        server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); });
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~GalleryServer() {
        release();
        server->stop();
        thread.join();
    }

    std::filesystem::path certificate() const { return folder / "server.pem"; }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port) + "/"; }

    void set(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex);
        answers[path] = std::move(answer);
    }
    // Paths with their queries, in the order asked.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }
    int count(const std::string& path) {
        int n = 0;
        for (const auto& target : requests())
            if (target.substr(0, target.find('?')) == path) ++n;
        return n;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        wake.notify_all();
    }

private:
    void serve(const httplib::Request& request, httplib::Response& response) {
        Answer answer;
        {
            std::unique_lock lock(mutex);
            seen.push_back(request.target);
            const auto found = answers.find(request.path);
            if (found == answers.end()) {
                response.status = 404;
                return;
            }
            answer = found->second;
            if (answer.held) wake.wait(lock, [this] { return released; });
        }
        response.status = answer.status;
        if (answer.piece == 0 && answer.extra == 0 && answer.announceLength) {
            response.set_content(answer.body, "application/octet-stream");
            return;
        }
        auto body = std::make_shared<std::string>(answer.body + std::string(answer.extra, 'x'));
        const std::size_t piece = answer.piece ? answer.piece : body->size();
        const auto provider = [body, piece, pause = answer.pause](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            if (pause > 0 && offset > 0) std::this_thread::sleep_for(std::chrono::duration<double>(pause));
            const auto size = std::min(piece, body->size() - offset);
            return sink.write(body->data() + offset, size);
        };
        if (answer.announceLength && answer.extra == 0)
            response.set_content_provider(body->size(), "application/octet-stream",
                                          [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              return provider(offset, sink);
                                          });
        else
            response.set_chunked_content_provider("application/octet-stream", [provider](std::size_t offset, httplib::DataSink& sink) {
                return provider(offset, sink);
            });
    }

    TemporaryDirectory folder;
    std::unique_ptr<httplib::SSLServer> server;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    std::map<std::string, Answer> answers;
    std::vector<std::string> seen;
};

} // namespace tessaly::testing
