#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/UI/AnyView.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tessaly {

// Whether the settings could not be saved (a full disk, a folder that cannot be written): the
// settings window shows a notice once when saving starts failing, until the user dismisses it or
// a save succeeds again; a failure after that success shows it again. Main thread only.
class SaveNotice final : public platform::ObservableObject {
public:
    // What the defaults' writer reported: the failure, or none once a save succeeded.
    void report(const std::optional<std::string>& failure);
    void dismiss();

    bool isShown() const { return mShown; }
    const std::optional<std::string>& failure() const { return mFailure; }

private:
    std::optional<std::string> mFailure;
    bool mShown = false;
};

// The notice as the settings window draws it: a card with the reason and an OK key.
struct SaveNoticeCard {
    SaveNotice* notice = nullptr;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
