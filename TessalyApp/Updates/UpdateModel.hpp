#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/Updates/ReleaseNotes.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// A step of an update as the update window shows it.
struct UpdatePhase {
    enum class Case { checking, offer, downloading, preparing, ready, installing, installed, upToDate, failed, releaseNotes };
    Case which = Case::checking;
    std::optional<double> fraction; // downloading (may be absent) and preparing
    std::string message;            // failed
    bool operator==(const UpdatePhase&) const = default;

    static UpdatePhase checking() { return {Case::checking}; }
    static UpdatePhase offer() { return {Case::offer}; }
    static UpdatePhase downloading(std::optional<double> fraction) { return {Case::downloading, fraction}; }
    static UpdatePhase preparing(double fraction) { return {Case::preparing, fraction}; }
    static UpdatePhase ready() { return {Case::ready}; }
    static UpdatePhase installing() { return {Case::installing}; }
    static UpdatePhase installed() { return {Case::installed}; }
    static UpdatePhase upToDate() { return {Case::upToDate}; }
    static UpdatePhase failed(std::string message) { return {Case::failed, std::nullopt, std::move(message)}; }
    // What's New: the notes of the version running (its offer), with a Done key.
    static UpdatePhase releaseNotes() { return {Case::releaseNotes}; }

    // Offer, downloading, preparing, ready, installing and the release notes show the notes and
    // the footer.
    bool isTall() const;
};

// The update on offer.
struct UpdateOffer {
    std::string version;
    std::string current;
    std::vector<ReleaseNotes::Block> notes;
    bool informationOnly = false; // cannot be installed from here; its install key opens infoURL
    bool critical = false;        // may not be skipped
    std::optional<std::string> infoURL;
    bool operator==(const UpdateOffer&) const = default;
};

// What the update window shows: the step, the offer and up to five button actions. The actions
// are plain fields (assigning one redraws nothing); the driver sets them before the phase.
// Main thread only.
class UpdateModel final : public platform::ObservableObject {
public:
    UpdateModel(UpdatePhase phase, std::optional<UpdateOffer> offer, std::string current);

    const UpdatePhase& phase() const { return mPhase; }
    void setPhase(UpdatePhase phase) { mPhase = std::move(phase); }
    const std::optional<UpdateOffer>& offer() const { return mOffer; }
    void setOffer(std::optional<UpdateOffer> offer) { mOffer = std::move(offer); }
    const std::string& current() const { return mCurrent; }

    std::function<void()> install;
    std::function<void()> later;
    std::function<void()> skip;
    std::function<void()> cancel;
    std::function<void()> done;

    void clearActions();

private:
    platform::Published<UpdatePhase> mPhase;
    platform::Published<std::optional<UpdateOffer>> mOffer;
    std::string mCurrent;
};

// The texts of each step.
namespace UpdateText {

std::string title(const UpdatePhase& phase, const std::optional<UpdateOffer>& offer, const std::string& current);
std::optional<std::string> subtitle(const UpdatePhase& phase, const std::optional<UpdateOffer>& offer,
                                    const std::string& current);
std::optional<std::string> status(const UpdatePhase& phase);
// A fraction already clamped to 0...1 as a whole percentage in the user's locale ("42%").
std::string percent(double fraction);

} // namespace UpdateText

} // namespace tessaly
