/*
 * Builds transitions from their parts: a push pairs an entrance over one edge with an exit over
 * the opposite one, and combining merges insertions and removals separately.
 */
#include "Platform/UI/Transition.hpp"

namespace tessaly::platform {

namespace {

Edge opposite(Edge edge) {
    switch (edge) {
    case Edge::top: return Edge::bottom;
    case Edge::bottom: return Edge::top;
    case Edge::leading: return Edge::trailing;
    case Edge::trailing: return Edge::leading;
    }
    return edge;
}

TransitionEffect combine(TransitionEffect a, const TransitionEffect& b) {
    a.fades = a.fades || b.fades;
    // Scales multiply (0.5 with 0.5 gives 0.25) and offsets add up, while an effect holds one
    // edge, so that of `b` wins.
    if (b.scale) a.scale = a.scale ? *a.scale * *b.scale : *b.scale;
    if (b.edge) a.edge = b.edge;
    if (b.offset) a.offset = a.offset ? Point{a.offset->x + b.offset->x, a.offset->y + b.offset->y} : *b.offset;
    return a;
}

} // namespace

Transition Transition::push(Edge from) {
    return {{.fades = true, .edge = from}, {.fades = true, .edge = opposite(from)}, std::nullopt};
}

Transition Transition::combined(const Transition& other) const {
    return {combine(insertion, other.insertion), combine(removal, other.removal),
            animation ? animation : other.animation};
}

} // namespace tessaly::platform
