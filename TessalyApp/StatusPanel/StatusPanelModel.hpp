/*
 * Holds three published values behind plain getters and setters, so a view that observes the model
 * can follow each assignment. Every Published member is built with the model as its owner.
 */
#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/StatusPanel/StatusPanelContent.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tessaly {

// What the status panel view draws: the content, the preview picture and the usage line.
// Main thread only.
class StatusPanelModel final : public platform::ObservableObject {
public:
    // The content has no default here, so the panel has something to draw from the start; the
    // preview may still be null.
    explicit StatusPanelModel(StatusPanelContent content) : mContent(*this, std::move(content)) {}

    const StatusPanelContent& content() const { return mContent; }
    void setContent(StatusPanelContent content) { mContent = std::move(content); }
    const std::shared_ptr<const platform::Bitmap>& preview() const { return mPreview; }
    void setPreview(std::shared_ptr<const platform::Bitmap> preview) { mPreview = std::move(preview); }
    const std::string& usage() const { return mUsage; }
    void setUsage(std::string usage) { mUsage = std::move(usage); }

private:
    platform::Published<StatusPanelContent> mContent;
    platform::Published<std::shared_ptr<const platform::Bitmap>> mPreview{*this};
    // Shown until the first setUsage call.
    platform::Published<std::string> mUsage{*this, "Measuring…"};
};

} // namespace tessaly
