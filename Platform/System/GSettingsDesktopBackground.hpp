#pragma once

#include "Platform/System/DesktopBackgroundSetter.hpp"

#include <memory>
#include <string_view>

namespace tessaly::platform {

// GNOME's background setting through GSettings: "org.gnome.desktop.background" picture-uri and
// picture-uri-dark, in whatever backend the session uses (dconf on a GNOME desktop;
// GSETTINGS_BACKEND chooses another). Writes go to the backend as setBackground returns and are
// flushed on a thread of their own (dconf's service may not answer for long); when the object
// goes, the last flush is waited for half a second at most.
class GSettingsDesktopBackground final : public DesktopBackgroundSetter {
public:
    static constexpr std::string_view kSchema = "org.gnome.desktop.background";

    // None when the schema is not installed (GSettings would abort on it).
    [[nodiscard]] static std::shared_ptr<GSettingsDesktopBackground> make();
    ~GSettingsDesktopBackground() override;
    GSettingsDesktopBackground(const GSettingsDesktopBackground&) = delete;
    GSettingsDesktopBackground& operator=(const GSettingsDesktopBackground&) = delete;

    std::optional<DesktopBackground> background() const override;
    bool setBackground(const DesktopBackground& background) override;

    struct Impl;
    explicit GSettingsDesktopBackground(std::unique_ptr<Impl> impl); // use make()

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
