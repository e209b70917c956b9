#include "Platform/UI/DisplayList.hpp"

#include "Platform/Foundation/Verify.hpp"

namespace tessaly::platform {

std::vector<std::string> DisplayList::texts() const {
    std::vector<std::string> texts;
    for (const auto& record : records)
        if (const auto* text = std::get_if<TextRecord>(&record)) texts.push_back(text->text);
    return texts;
}

void renderDisplayList(const DisplayList& list, Canvas& canvas) {
    // Each push remembers whether it opened a layer, so its pop closes exactly what it opened.
    std::vector<bool> openLayers;
    for (const auto& record : list.records) {
        std::visit(
            [&](const auto& r) {
                using T = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<T, FillRecord>) {
                    canvas.fillPath(r.path, r.paint, r.rule);
                } else if constexpr (std::is_same_v<T, StrokeRecord>) {
                    canvas.strokePath(r.path, r.paint, r.style);
                } else if constexpr (std::is_same_v<T, TextRecord>) {
                    canvas.drawText(*r.layout, r.origin, r.paint);
                } else if constexpr (std::is_same_v<T, ImageRecord>) {
                    canvas.drawBitmap(*r.bitmap, r.destination, r.options);
                } else if constexpr (std::is_same_v<T, CustomRecord>) {
                    canvas.save();
                    canvas.translate(r.bounds.x, r.bounds.y);
                    canvas.clipToRect({0, 0, r.bounds.width, r.bounds.height});
                    r.draw(canvas, r.bounds.size());
                    canvas.restore();
                } else if constexpr (std::is_same_v<T, PushRecord>) {
                    canvas.save();
                    if (r.transform) canvas.concatenate(*r.transform);
                    if (r.clip) canvas.clip(*r.clip);
                    if (r.layer) canvas.beginLayer(*r.layer);
                    openLayers.push_back(r.layer.has_value());
                } else {
                    verify(!openLayers.empty(), "a display list pops more than it pushed");
                    if (openLayers.back()) canvas.endLayer();
                    openLayers.pop_back();
                    canvas.restore();
                }
            },
            record);
    }
    verify(openLayers.empty(), "a display list leaves a group open");
}

} // namespace tessaly::platform
