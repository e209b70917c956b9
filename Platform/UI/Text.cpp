/*
 * Turns a string into a view that measures, aligns and draws itself from shaped layouts. Sizing,
 * baseline and drawing all go through one lookup, which looks up a localized key, applies the
 * case, and drops the node's cached layouts when the resulting text or its options differ. An
 * offer that the unwrapped layout fits gets that layout; a narrower one gets a fitted layout,
 * which is remembered with both the offer and the size it answered. Drawing with the answered size
 * therefore finds the same lines again. The cache lives in the node, not in the description, so it
 * outlasts a rebuild.
 */
#include "Platform/UI/Text.hpp"

#include "Platform/Graphics/TextLayoutCache.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <glib.h>

#include <cmath>

namespace tessaly::platform {

namespace {

// GLib returns a newly allocated string, so it is copied into `result` before being freed with
// g_free.
std::string applyCase(const std::string& text, TextCase textCase) {
    if (textCase == TextCase::none) return text;
    gchar* changed = textCase == TextCase::uppercase ? g_utf8_strup(text.c_str(), gssize(text.size()))
                                                     : g_utf8_strdown(text.c_str(), gssize(text.size()));
    std::string result(changed);
    g_free(changed);
    return result;
}

// `width` and `height` are the offer this entry was made for, nullopt meaning no limit was given;
// `size` is the answer to it.
struct TextEntry {
    std::optional<double> width, height;
    std::shared_ptr<const TextLayout> layout;
    Size size;
};

// Layouts of one node's text, kept across rebuilds while the text and its options stay the same.
struct TextCache {
    // Kept as shown, after lookup and case change, so a different translation or case also
    // invalidates the layouts.
    std::string text;
    TextOptions options;
    std::optional<TextEntry> ideal; // unwrapped, as large as the text wants
    std::vector<TextEntry> entries; // fitted to smaller offers
};

// maxWidth is not compared: optionsFor leaves it unset, and makeEntry sets it only on its own
// copy.
bool sameOptions(const TextOptions& a, const TextOptions& b) {
    return a.font == b.font && a.tracking == b.tracking && a.lineLimit == b.lineLimit &&
           a.lineSpacing == b.lineSpacing && a.alignment == b.alignment && a.spans == b.spans &&
           a.truncatesMiddle == b.truncatesMiddle;
}

class TextDescription final : public ViewDescription {
public:
    TextDescription(std::string text, bool localized, std::vector<TextSpan> spans = {})
        : mText(std::move(text)), mLocalized(localized), mSpans(std::move(spans)) {}

    // The cast is unchecked, so `previous` must be a TextDescription. Environment changes are not
    // noticed here but in entry().
    bool sameAs(const ViewDescription& previous) const override {
        const auto& other = static_cast<const TextDescription&>(previous);
        return other.mText == mText && other.mLocalized == mLocalized && other.mSpans == mSpans;
    }

    Size sizeThatFits(ViewNode& node, ProposedSize proposal) const override {
        return entry(node, proposal.width, proposal.height).size;
    }

    std::optional<double> baseline(ViewNode& node, Size size, BaselineKind kind) const override {
        const auto& layout = *entry(node, size.width, size.height).layout;
        return kind == BaselineKind::first ? layout.firstBaseline() : layout.lastBaseline();
    }

    void draw(ViewNode& node, DrawContext& context) const override {
        const Rect& bounds = context.bounds;
        // The laid-out size picks the lines, also while the frame glides to it.
        const TextEntry& chosen = entry(node, node.frame().width, node.frame().height);
        const Environment& environment = node.environment;
        // The cached text is current because entry() above has just refreshed it.
        context.list.add(TextRecord{chosen.layout, bounds.origin(), environment.primaryColor(),
                                    node.data<TextCache>().text});
    }

    // Gives the text before the case change, so a label drawn in capitals is still reported as
    // written.
    std::optional<std::string> accessibilityText(const ViewNode& node) const override { return shownText(node.environment); }

private:
    TextOptions optionsFor(const Environment& environment) const {
        TextOptions options;
        options.font = environment.font;
        options.tracking = environment.tracking;
        options.lineLimit = environment.lineLimit;
        options.lineSpacing = environment.lineSpacing;
        options.alignment = environment.multilineTextAlignment;
        // Spans count bytes of the text as given; a case change may move them, so it drops them.
        if (environment.textCase == TextCase::none) options.spans = mSpans;
        options.truncatesMiddle = environment.truncatesMiddle;
        return options;
    }

    // The reference points into the node's cache; a later call may clear, erase or grow it, so use
    // the result before asking again.
    const TextEntry& entry(ViewNode& node, std::optional<double> width, std::optional<double> height) const {
        auto& cache = node.data<TextCache>();
        const TextOptions options = optionsFor(node.environment);
        const std::string shown = applyCase(shownText(node.environment), node.environment.textCase);
        if (cache.text != shown || !sameOptions(cache.options, options)) {
            cache.text = shown;
            cache.options = options;
            cache.ideal.reset();
            cache.entries.clear();
        }
        // Most text is offered at least what it wants: answer with the ideal layout, made once.
        if (!cache.ideal) {
            auto layout = TextLayoutCache::layout(shown, options);
            cache.ideal = TextEntry{std::nullopt, std::nullopt, layout, layout->size()};
        }
        const Size ideal = cache.ideal->size;
        const bool fitsWidth = !width || *width >= ideal.width - 0.001;
        // The 0.001 absorbs rounding: an ideal width of 80 still fits an offer of 79.9995. A
        // single line cannot lose lines, so its height is not held against it.
        const bool fitsHeight = !height || *height >= ideal.height - 0.001 || cache.ideal->layout->lineCount() == 1;
        if (fitsWidth && fitsHeight) return *cache.ideal;
        for (const auto& e : cache.entries)
            if (e.width == width && e.height == height) return e;
        // A drawn size asks again with the size it answered: find that answer.
        if (width && height)
            for (const auto& e : cache.entries)
                if (e.size.width == *width && e.size.height == *height) return e;
        // Drops the oldest entry once nine are held, so a run of changing widths cannot grow the
        // list further.
        if (cache.entries.size() > 8) cache.entries.erase(cache.entries.begin());
        cache.entries.push_back(
            makeEntry(cache.text, options, node.environment.minimumScaleFactor, *cache.ideal, width, height));
        return cache.entries.back();
    }

    static TextEntry makeEntry(const std::string& text, TextOptions options, double minimumScale,
                               const TextEntry& ideal, std::optional<double> width, std::optional<double> height) {
        TextEntry entry{width, height, ideal.layout, ideal.size};
        // Without a finite width, or with enough of it, the ideal layout stands whatever the
        // height.
        if (!width || !std::isfinite(*width) || ideal.size.width <= *width + 0.001) {
            return entry;
        }
        // An offer of 0 is laid out at width 1, though the size reported below is still capped at
        // 0.
        options.maxWidth = std::max(*width, 1.0);
        auto fitted = TextLayoutCache::layout(text, options);
        if (minimumScale < 1 && options.lineLimit > 0 && fitted->isTruncated()) {
            // Shrink before truncating: the largest scale (down to the minimum) at which the text
            // fits its lines.
            double low = minimumScale, high = 1;
            TextOptions scaled = options;
            std::shared_ptr<const TextLayout> best;
            // The first pass tries the minimum itself, so `best` is never null; six halvings
            // follow. From 0.5, the next try is 0.75, then 0.625 if that is cut off or 0.875 if it
            // fits. Each fit raises `low`, so the latest fit is the largest.
            for (int i = 0; i < 7; ++i) {
                const double scale = i == 0 ? minimumScale : (low + high) / 2;
                scaled.font.size = options.font.size * scale;
                auto attempt = TextLayoutCache::layout(text, scaled);
                if (!attempt->isTruncated()) {
                    best = attempt;
                    low = scale;
                    if (i == 0) continue;
                } else {
                    if (i == 0) {
                        best = attempt; // even the smallest size is cut off
                        break;
                    }
                    high = scale;
                }
            }
            fitted = best;
        } else if (options.lineLimit == 0 && height && std::isfinite(*height) &&
                   fitted->size().height > *height + 0.001 && fitted->lineCount() > 1) {
            // Offered less height than the wrapped text needs: as many whole lines as fit.
            const double lineHeight = fitted->size().height / fitted->lineCount();
            options.lineLimit = std::max(1, int(std::floor((*height + 0.001) / lineHeight)));
            fitted = TextLayoutCache::layout(text, options);
        }
        entry.layout = fitted;
        // Only the width is capped to the offer; the height may exceed it, as when one line is
        // taller than the space.
        entry.size = {std::min(fitted->size().width, *width), fitted->size().height};
        return entry;
    }

    std::string shownText(const Environment& environment) const {
        if (!mLocalized || !environment.strings) return mText;
        return environment.strings->localized(mText);
    }

    std::string mText;
    bool mLocalized;
    std::vector<TextSpan> mSpans;
};

} // namespace

AnyView Text(std::string text) { return AnyView(std::make_shared<TextDescription>(std::move(text), false)); }

AnyView StyledText(std::string text, std::vector<TextSpan> spans) {
    return AnyView(std::make_shared<TextDescription>(std::move(text), false, std::move(spans)));
}

// The key is stored as the text and looked up at each use, so a new string table takes effect
// without a new description.
AnyView LocalizedText(std::string key) {
    return AnyView(std::make_shared<TextDescription>(std::move(key), true));
}

} // namespace tessaly::platform
