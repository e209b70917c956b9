#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/AppLinks.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tessaly {

class GpuNameLookup;

// The Info section: the icon, name and tagline beside a readout of the version, build, system and
// graphics processor; the updates panel; What's New and a button for each of the product's pages
// the build has an address for.
struct InfoPage {
    // Opens an address in the desktop's browser; none does nothing. Drawn off screen, the
    // buttons never open anything.
    std::function<void(const std::string&)> open;
    // The updates panel; none: a plain line until updates are part of the build.
    std::function<platform::AnyView()> updatesPanel;
    // What's New: the release notes (or the changelog's page); none leaves the key out.
    std::function<void()> whatsNew;
    // The last address that could not be opened, shown under the keys; none shows nothing.
    std::shared_ptr<OpenFailure> failure;
    // Where the graphics processor's name comes from on screen: the row shows "…" until it is
    // known. None: the name is looked up as the page is made.
    std::shared_ptr<GpuNameLookup> gpu;

    // What the readout shows for the system and the graphics processor when the page is drawn
    // off screen (a documentation picture): a sample machine's, never the one it is made on.
    static constexpr std::string_view kSampleSystem = "Debian 13 · Linux 6.12";
    static constexpr std::string_view kSampleGpu = "AMD Radeon Graphics (radeonsi)";

    // The system and graphics processor the readout shows, drawn off screen or not (`gpu`, where
    // given, says the graphics processor's name).
    struct MachineFacts {
        std::string system, gpu;
    };
    static MachineFacts machineFacts(bool offscreen, const GpuNameLookup* gpu = nullptr);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
