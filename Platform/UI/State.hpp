#pragma once

#include "Platform/UI/Binding.hpp"

#include <memory>

namespace tessaly::platform {

class ViewNode;

// The part of a state slot that knows its node: a change schedules the node's rebuild with the
// current transaction. The node may be gone (the slot then only holds the value).
class StateSlot {
public:
    virtual ~StateSlot() = default;
    void attach(std::weak_ptr<ViewNode> owner) { mOwner = std::move(owner); }
    void invalidate() const;

private:
    std::weak_ptr<ViewNode> mOwner;
};

// View-local state: kept by the retained tree at the view's identity, so it survives rebuilds.
// Copies (in closures) share the value. Main thread only.
template <class T>
class State {
public:
    struct Box : StateSlot {
        explicit Box(T initial) : value(std::move(initial)) {}
        T value;
    };

    explicit State(std::shared_ptr<Box> box) : mBox(std::move(box)) {}

    const T& get() const { return mBox->value; }
    // Stores the value and rebuilds the view (animated when inside withAnimation).
    void set(T value) const {
        mBox->value = std::move(value);
        mBox->invalidate();
    }
    Binding<T> binding() const {
        auto box = mBox;
        return Binding<T>([box] { return box->value; },
                          [box](const T& value) {
                              box->value = value;
                              box->invalidate();
                          });
    }

private:
    std::shared_ptr<Box> mBox;
};

} // namespace tessaly::platform
