#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::platform {

// Why a request of a custom scheme got no answer; the page sees a network error for it.
// The numbers are the URL error codes that callers and logs know.
enum class UrlErrorCode { fileDoesNotExist = -1100 };

// The answer to one request: a status, header fields in order, and the whole body.
struct WebResponse {
    int statusCode = 200;
    std::vector<std::pair<std::string, std::string>> headerFields;
    std::vector<std::uint8_t> body;
    bool operator==(const WebResponse&) const = default;
};

// One request that the page made with a custom scheme. Answered exactly once, with respond()
// or fail(), before the handler's startTask returns. Main thread only.
class WebSchemeTask {
public:
    virtual ~WebSchemeTask() = default;
    // The full request URL as the engine normalised it; empty when the request had none.
    virtual std::string requestURL() const = 0;
    virtual void respond(WebResponse response) = 0;
    virtual void fail(UrlErrorCode code) = 0;
};

// Serves every request of one scheme for the web views it is configured into. Main thread only.
class WebSchemeHandler {
public:
    virtual ~WebSchemeHandler() = default;
    virtual void startTask(WebSchemeTask& task) = 0;
};

} // namespace tessaly::platform
