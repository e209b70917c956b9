#pragma once

// A loopback HTTPS wallpaper server for the gallery's tests: a certificate made for 127.0.0.1 at
// start (the tests trust it through the HTTP client's certificate authorities), files served
// from a table, and answers that can be slow, broken or too large.

#include "tests/Support/LoopbackHttps.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <httplib.h>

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
        // A redirect there (with status 302 unless another 3xx is given) instead of a body.
        std::string location;
    };

    GalleryServer() {
        writeSelfSignedCertificate(folder / "server.pem", folder / "server.key");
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
        if (!answer.location.empty()) {
            response.set_redirect(answer.location, answer.status / 100 == 3 ? answer.status : 302);
            return;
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
