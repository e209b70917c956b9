#pragma once

#include "Platform/System/UrlOpener.hpp"

#include <vector>

namespace tessaly::platform {

// Keeps the addresses it is asked to open instead of launching anything, under the same rules
// as the real opener.
class RecordingUrlOpener final : public UrlOpener {
public:
    const std::vector<std::string>& opened() const { return mOpened; }
    void clear() { mOpened.clear(); }

protected:
    bool launch(const std::string& url) override {
        mOpened.push_back(url);
        return true;
    }

private:
    std::vector<std::string> mOpened;
};

} // namespace tessaly::platform
