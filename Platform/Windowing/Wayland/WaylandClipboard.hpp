#pragma once

#include "Platform/Windowing/Clipboard.hpp"
#include "Platform/Windowing/Wayland/WaylandWindowServer.hpp"

#include <memory>

namespace tessaly::platform {

// The Wayland clipboard (wl_data_device) of a Wayland window server's seat: copied text is
// offered to every client as UTF-8 text until another client takes the selection; paste reads
// the selection another client offers, waiting at most a second for it. The compositor takes a
// new selection only on the heels of an input event of ours (the copy's key press). The primary
// selection (text selected in a field, pasted by a middle click) goes the same way through the
// compositor's primary selection where it offers one, and stays in the process where it does not. Made and installed by the server, for as long as it lives.
// Main thread only.
class WaylandClipboard final : public Clipboard {
public:
    WaylandClipboard(std::weak_ptr<WaylandWindowServer> server, WaylandWindowServer::Impl& impl);
    ~WaylandClipboard() override;

    void setString(std::string text, Selection selection = Selection::clipboard) override;
    std::optional<std::string> string(Selection selection = Selection::clipboard) const override;
    void clear() override;

private:
    std::weak_ptr<WaylandWindowServer> mServer;
    WaylandWindowServer::Impl* mImpl;
};

} // namespace tessaly::platform
