/*
 * Keeps the process-wide clipboard in one replaceable slot and implements the in-process one,
 * which holds each selection as an optional string in memory.
 */
#include "Platform/UI/Clipboard.hpp"

namespace tessaly::platform {

namespace {

std::shared_ptr<Clipboard>& installed() {
    static std::shared_ptr<Clipboard> clipboard;
    return clipboard;
}

} // namespace

Clipboard& Clipboard::general() {
    if (const auto& clipboard = installed()) return *clipboard;
    // Made on first use and never deleted; its text stays while another clipboard is installed and
    // is there again afterwards.
    static Clipboard* inProcess = new Clipboard();
    return *inProcess;
}

std::shared_ptr<Clipboard> Clipboard::install(std::shared_ptr<Clipboard> clipboard) {
    auto previous = std::move(installed());
    installed() = std::move(clipboard);
    return previous;
}

void Clipboard::setString(std::string text, Selection selection) {
    (selection == Selection::primary ? mPrimary : mText) = std::move(text);
}

std::optional<std::string> Clipboard::string(Selection selection) const {
    return selection == Selection::primary ? mPrimary : mText;
}

void Clipboard::clear() {
    mText.reset();
    mPrimary.reset();
}

} // namespace tessaly::platform
