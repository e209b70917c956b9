#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Publisher.hpp"
#include "Platform/UI/Environment.hpp"
#include "Platform/UI/State.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <concepts>
#include <memory>

namespace tessaly::platform {

// What a view's body may use while it builds: state kept at its identity, the environment, and
// models whose changes rebuild it.
class ViewContext {
public:
    explicit ViewContext(ViewNode& node) : mNode(node) {}

    // The state slot of this call (slots are matched by the order of the calls in the body, so
    // call state() unconditionally). `initial` is used the first time only.
    template <class T>
    State<T> state(T initial) {
        auto& slots = mNode.stateSlots();
        using Box = typename State<T>::Box;
        if (mNextSlot == slots.size()) {
            auto box = std::make_shared<Box>(std::move(initial));
            box->attach(mNode.weak_from_this());
            slots.push_back(box);
        }
        return State<T>(std::static_pointer_cast<Box>(slots[mNextSlot++]));
    }

    // State that a pointer gesture changes while it runs (a drag's offset, a press's depth) and
    // that returns to `initial` by itself when the gesture ends, however it ends.
    template <class T>
    State<T> gestureState(T initial) {
        State<T> state = this->state<T>(initial);
        mNode.editHandlers().gestureResets.push_back([state, initial] {
            if constexpr (std::equality_comparable<T>) {
                if (state.get() == initial) return;
            }
            state.set(initial);
        });
        return state;
    }

    const Environment& environment() const { return mNode.environment; }

    // Rebuilds the view whenever the model announces a change. The model must outlive the view's
    // node or the next rebuild, whichever comes first.
    void observe(ObservableObject& model);
    // Rebuilds the view whenever `publisher` sends (a settings model's `changes`, say); a value
    // sent at once on subscription does not count.
    template <class T>
    void observe(const Publisher<T>& publisher) {
        std::weak_ptr<ViewNode> weak = mNode.weak_from_this();
        auto subscribing = std::make_shared<bool>(true);
        mNode.observations().push_back(publisher.sink([weak, subscribing] {
            if (*subscribing) return;
            if (auto node = weak.lock()) node->setNeedsRebuild();
        }));
        *subscribing = false;
    }

    ViewNode& node() { return mNode; }

private:
    ViewNode& mNode;
    std::size_t mNextSlot = 0;
};

} // namespace tessaly::platform
