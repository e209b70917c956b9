#pragma once

#include "Platform/Observation/Signal.hpp"

namespace tessaly::platform {

// A model whose Published properties announce themselves on `objectWillChange`, synchronously,
// before each assignment takes effect. Views bound to the model listen there and read the new
// values when they next draw. Main thread only.
class ObservableObject {
public:
    ObservableObject() = default;
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;
    virtual ~ObservableObject() = default;

    Signal objectWillChange;
};

} // namespace tessaly::platform
