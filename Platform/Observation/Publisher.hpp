#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Observation/Cancellable.hpp"

#include <array>
#include <atomic>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessaly::platform {

// The value of an event that carries none (a `changes` signal).
struct Void {
    bool operator==(const Void&) const = default;
};

// A description of a stream of values: subscribing runs it, and each subscription has state of
// its own (what dropFirst has dropped, what removeDuplicates saw last). Operators return new
// publishers and leave this one as it is.
//
// Values are delivered synchronously, on the thread that sends them, unless receiveOn() moves
// them to a main loop. A publisher may be copied freely; it does not keep its source alive.
// Main thread only, except what receiveOn() says.
template <class T>
class Publisher {
public:
    using Output = T;
    using Receiver = std::function<void(const T&)>;
    using Subscribe = std::function<Cancellable(Receiver)>;

    explicit Publisher(Subscribe subscribe) : mSubscribe(std::move(subscribe)) {}

    // Calls `receiver` with each value (or with nothing, for a receiver that takes no argument)
    // until the returned handle is cancelled or destroyed.
    template <class F>
    Cancellable sink(F&& receiver) const {
        if constexpr (std::is_invocable_v<F&, const T&>) {
            return mSubscribe(Receiver(std::forward<F>(receiver)));
        } else {
            static_assert(std::is_invocable_v<F&>, "a receiver takes the value or nothing");
            return mSubscribe([call = std::forward<F>(receiver)](const T&) mutable { call(); });
        }
    }

    template <class F>
    auto map(F transform) const {
        using Result = std::decay_t<std::invoke_result_t<const F&, const T&>>;
        auto upstream = mSubscribe;
        return Publisher<Result>([upstream, transform](typename Publisher<Result>::Receiver receiver) {
            return upstream([transform, receiver = std::move(receiver)](const T& value) {
                receiver(std::invoke(transform, value));
            });
        });
    }

    // Skips a value equal to the one delivered just before it.
    Publisher removeDuplicates() const
        requires std::equality_comparable<T>
    {
        auto upstream = mSubscribe;
        return Publisher([upstream](Receiver receiver) {
            auto last = std::make_shared<std::optional<T>>();
            return upstream([last, receiver = std::move(receiver)](const T& value) {
                if (*last && **last == value) return;
                *last = value;
                receiver(value);
            });
        });
    }

    // Skips the first `count` values of each subscription.
    Publisher dropFirst(int count = 1) const {
        auto upstream = mSubscribe;
        return Publisher([upstream, count](Receiver receiver) {
            auto remaining = std::make_shared<int>(count);
            return upstream([remaining, receiver = std::move(receiver)](const T& value) {
                if (*remaining > 0) {
                    --*remaining;
                    return;
                }
                receiver(value);
            });
        });
    }

    // Delivers each value on `loop` at its next turn instead of at once, one turn-queue entry per
    // value, in order. The value may come from another thread (a notification posted on a queue,
    // say); it reaches the receiver on the loop's thread. Nothing is delivered after the
    // subscription is cancelled, including values already on their way, nor once the loop has
    // ended: the subscription posts through the loop's handle, so it may outlive the loop.
    Publisher receiveOn(MainLoop& loop) const { return hop(loop.handle()); }

    // Values of this publisher and of `other`, as each arrives.
    Publisher mergeWith(const Publisher& other) const;

private:
    Publisher hop(MainLoopHandle loop) const {
        auto upstream = mSubscribe;
        return Publisher([upstream, loop](Receiver receiver) {
            auto active = std::make_shared<std::atomic<bool>>(true);
            auto deliver = std::make_shared<const Receiver>(std::move(receiver));
            auto subscription = std::make_shared<Cancellable>(
                upstream([active, deliver, loop](const T& value) {
                    loop.async([active, deliver, value] {
                        if (*active) (*deliver)(value);
                    });
                }));
            return Cancellable([active, subscription] {
                *active = false;
                subscription->cancel();
            });
        });
    }

    Subscribe mSubscribe;
};

// Values of every publisher, as each arrives.
template <class T, class... Rest>
    requires(std::same_as<Rest, Publisher<T>> && ...)
Publisher<T> merge(Publisher<T> first, Rest... rest) {
    return Publisher<T>([all = std::array<Publisher<T>, 1 + sizeof...(Rest)>{first, rest...}](
                            typename Publisher<T>::Receiver receiver) {
        std::vector<Cancellable> parts;
        parts.reserve(all.size());
        for (const auto& publisher : all) parts.push_back(publisher.sink(receiver));
        return Cancellable::all(std::move(parts));
    });
}

template <class T>
Publisher<T> Publisher<T>::mergeWith(const Publisher& other) const {
    return merge(*this, other);
}

// The latest values of both publishers as a pair, sent whenever either sends, once both have sent
// at least once.
template <class A, class B>
Publisher<std::pair<A, B>> combineLatest(Publisher<A> first, Publisher<B> second) {
    using Pair = std::pair<A, B>;
    return Publisher<Pair>([first, second](typename Publisher<Pair>::Receiver receiver) {
        struct Latest {
            std::optional<A> first;
            std::optional<B> second;
        };
        auto latest = std::make_shared<Latest>();
        auto send = [latest, receiver = std::move(receiver)] {
            if (latest->first && latest->second) receiver(Pair{*latest->first, *latest->second});
        };
        std::vector<Cancellable> parts;
        parts.push_back(first.sink([latest, send](const A& value) {
            latest->first = value;
            send();
        }));
        parts.push_back(second.sink([latest, send](const B& value) {
            latest->second = value;
            send();
        }));
        return Cancellable::all(std::move(parts));
    });
}

} // namespace tessaly::platform
