#include "Platform/Ipc/IpcLayerTree.hpp"

namespace tessaly::platform {

namespace {

std::optional<RemoteLayerTree> read(const IpcValue& value, int depth) {
    auto dictionary = value.dictionary();
    if (!dictionary || depth > 32) return std::nullopt;
    auto number = [&](const char* key, double fallback) {
        auto found = dictionary->find(key);
        return found != dictionary->end() && found->second.real() ? *found->second.real()
                                                                  : fallback;
    };
    auto flag = [&](const char* key) {
        auto found = dictionary->find(key);
        return found != dictionary->end() && found->second.boolean().value_or(false);
    };
    RemoteLayerTree tree;
    tree.frame = {number("x", 0), number("y", 0), number("width", 0), number("height", 0)};
    if (dictionary->contains("backgroundRed"))
        tree.backgroundColor =
            Color::rgb(float(number("backgroundRed", 0)), float(number("backgroundGreen", 0)),
                       float(number("backgroundBlue", 0)), float(number("backgroundAlpha", 1)));
    tree.opacity = number("opacity", 1);
    tree.hidden = flag("hidden");
    tree.masksToBounds = flag("masksToBounds");
    auto gravity = static_cast<int>(number("contentsGravity", 0));
    if (gravity >= 0 && gravity <= static_cast<int>(ContentsGravity::bottomRight))
        tree.contentsGravity = static_cast<ContentsGravity>(gravity);
    tree.contentsScale = number("contentsScale", 1);
    if (auto found = dictionary->find("contents"); found != dictionary->end())
        tree.contents = found->second.surface();
    if (auto found = dictionary->find("sublayers");
        found != dictionary->end() && found->second.array())
        for (auto& sublayer : *found->second.array())
            if (auto child = read(sublayer, depth + 1)) tree.sublayers.push_back(std::move(*child));
    return tree;
}

} // namespace

IpcValue ipcValue(const RemoteLayerTree& tree) {
    IpcValue::Dictionary dictionary{{"x", tree.frame.x},
                                    {"y", tree.frame.y},
                                    {"width", tree.frame.width},
                                    {"height", tree.frame.height},
                                    {"opacity", tree.opacity},
                                    {"hidden", tree.hidden},
                                    {"masksToBounds", tree.masksToBounds},
                                    {"contentsGravity", static_cast<double>(tree.contentsGravity)},
                                    {"contentsScale", tree.contentsScale}};
    if (tree.backgroundColor) {
        dictionary["backgroundRed"] = double(tree.backgroundColor->r);
        dictionary["backgroundGreen"] = double(tree.backgroundColor->g);
        dictionary["backgroundBlue"] = double(tree.backgroundColor->b);
        dictionary["backgroundAlpha"] = double(tree.backgroundColor->a);
    }
    if (tree.contents) dictionary["contents"] = IpcValue(tree.contents);
    IpcValue::Array sublayers;
    for (auto& sublayer : tree.sublayers)
        sublayers.push_back(ipcValue(sublayer));
    dictionary["sublayers"] = IpcValue(std::move(sublayers));
    return IpcValue(std::move(dictionary));
}

std::optional<RemoteLayerTree> remoteLayerTree(const IpcValue& value) {
    return read(value, 0);
}

} // namespace tessaly::platform
