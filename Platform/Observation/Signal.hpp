#pragma once

#include "Platform/Observation/Subject.hpp"

namespace tessaly::platform {

// An event without a value, such as a settings model's `changes`: every subscriber is called
// synchronously on each send(). Subscribers take no argument (or a Void).
class Signal : public Subject<Void> {
public:
    using Subject<Void>::send;
    void send() { Subject<Void>::send(Void{}); }
};

} // namespace tessaly::platform
