#include "TessalyApp/Glass/ShakeOnChange.hpp"

#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/ShakeEffect.hpp"

namespace tessaly {

using namespace platform;

AnyView ShakeOnChange::body(ViewContext& cx) const {
    auto progress = cx.state<double>(0);
    const bool reduceMotion = cx.environment().reduceMotion;
    return content
        .geometryEffect({progress.get()},
                        [](const std::vector<double>& data, Size size) { return ShakeEffect{data[0]}.effectValue(size); })
        .onChange<int>(trigger, [progress, reduceMotion](const int&, const int&) {
            if (reduceMotion) return;
            withAnimation(std::nullopt, [&] { progress.set(0); });
            withAnimation(Animation::linear(0.42), [&] { progress.set(1); });
        });
}

} // namespace tessaly
