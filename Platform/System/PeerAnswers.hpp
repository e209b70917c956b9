#pragma once

#include <map>
#include <optional>
#include <utility>

namespace tessaly::platform {

// What a peer that answers late (a desktop's settings tool, Plasma's scripting) last said of each
// key, kept against the writes made to that key: a write makes what it wrote the known answer at
// once, and an answer to a question asked before the latest write is dropped, since the peer
// answered about what that write replaced. Main thread only.
template <typename Key, typename Answer>
class PeerAnswers {
public:
    // A question, or a write, as made: its key and the writes made to that key by then.
    struct Ticket {
        Key key;
        unsigned writes = 0;
    };

    // Notes a question about `key` as it is sent.
    Ticket ask(const Key& key) { return {key, mEntries[key].writes}; }
    // Whether no write to the ticket's key was made after it.
    bool isCurrent(const Ticket& ticket) const {
        const auto found = mEntries.find(ticket.key);
        return (found == mEntries.end() ? 0u : found->second.writes) == ticket.writes;
    }
    // Keeps the answer to a question as the key's last, unless a write came after the question;
    // returns whether it was kept.
    bool answered(const Ticket& question, Answer answer) {
        if (!isCurrent(question)) return false;
        mEntries[question.key].last = std::move(answer);
        return true;
    }
    // A write to `key`: every question asked before it is old, and `known` (where given) is the
    // answer until the peer says otherwise. The ticket tells later whether a newer write came.
    Ticket wrote(const Key& key, std::optional<Answer> known = std::nullopt) {
        auto& entry = mEntries[key];
        ++entry.writes;
        if (known) entry.last = std::move(known);
        return {key, entry.writes};
    }
    // The key's answer is not known any more (a write the peer refused).
    void forget(const Key& key) { mEntries[key].last.reset(); }
    // The last answer for the key, or what was written since; null before either.
    const Answer* last(const Key& key) const {
        const auto found = mEntries.find(key);
        return found != mEntries.end() && found->second.last ? &*found->second.last : nullptr;
    }

private:
    struct Entry {
        std::optional<Answer> last;
        unsigned writes = 0;
    };
    std::map<Key, Entry> mEntries;
};

} // namespace tessaly::platform
