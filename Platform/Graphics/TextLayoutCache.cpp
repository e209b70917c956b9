/*
 * Reuses laid-out text: a request is looked up by its text and options, and a miss builds a layout
 * and drops the least recently used one beyond capacity. Each thread has its own store, since a
 * layout belongs to the thread that made it, so no lock is needed.
 */
#include "Platform/Graphics/TextLayoutCache.hpp"

#include <functional>
#include <list>
#include <string>
#include <unordered_map>

namespace tessaly::platform {

namespace {

struct Key {
    std::string text;
    TextOptions options;
    bool operator==(const Key& other) const { return text == other.text && options == other.options; }
};

struct KeyHash {
    // Tracking, line spacing, alignment, spans and middle truncation are not mixed in; keys
    // differing only there collide, and equality tells them apart.
    std::size_t operator()(const Key& key) const {
        std::size_t hash = std::hash<std::string>()(key.text);
        const auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
        mix(std::hash<double>()(key.options.font.size));
        mix(std::size_t(key.options.font.weight) << 4 | std::size_t(key.options.font.design) << 1 |
            std::size_t(key.options.font.italic));
        mix(std::hash<double>()(key.options.maxWidth));
        mix(std::size_t(key.options.lineLimit));
        return hash;
    }
};

// Most recently used first; the map points into the list.
class Kept {
public:
    std::shared_ptr<const TextLayout> layout(std::string_view text, const TextOptions& options) {
        Key key{std::string(text), options};
        if (const auto found = mIndex.find(key); found != mIndex.end()) {
            // Splicing keeps iterators valid, so the one in mIndex still holds.
            mOrder.splice(mOrder.begin(), mOrder, found->second);
            return found->second->second;
        }
        // Built before either container changes, so a FontError leaves both intact.
        auto made = std::make_shared<const TextLayout>(text, options);
        mOrder.emplace_front(key, made);
        mIndex.emplace(std::move(key), mOrder.begin());
        if (mOrder.size() > TextLayoutCache::kCapacity) {
            // Must precede pop_back, which destroys the key read here; callers holding the layout
            // keep it alive.
            mIndex.erase(mOrder.back().first);
            mOrder.pop_back();
        }
        return made;
    }

private:
    using Entry = std::pair<Key, std::shared_ptr<const TextLayout>>;
    std::list<Entry> mOrder;
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> mIndex;
};

} // namespace

std::shared_ptr<const TextLayout> TextLayoutCache::layout(std::string_view text, const TextOptions& options) {
    thread_local Kept kept;
    return kept.layout(text, options);
}

} // namespace tessaly::platform
