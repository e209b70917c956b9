#include "TessalyApp/Glass/ShakeOnChange.hpp"

#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/ShakeEffect.hpp"

#include <cmath>

namespace tessaly {

using namespace platform;

AnyView ShakeOnChange::body(ViewContext& cx) const {
    // The number of shakes begun; the fraction of the one under way is the shake's progress, so
    // every change of the trigger animates to the next whole number and plays a full shake.
    auto shakes = cx.state<double>(0);
    const bool reduceMotion = cx.environment().reduceMotion;
    return content
        .geometryEffect({shakes.get()},
                        [](const std::vector<double>& data, Size size) {
                            return ShakeEffect{data[0] - std::floor(data[0])}.effectValue(size);
                        })
        .animation(Animation::linear(0.42), shakes.get())
        .onChange<int>(trigger, [shakes, reduceMotion](const int&, const int&) {
            if (reduceMotion) return;
            shakes.set(std::floor(shakes.get()) + 1);
        });
}

} // namespace tessaly
