/*
 * Steps a set of convex bodies through time: each step applies gravity, collects contacts, solves
 * them as impulses and then moves the bodies. The data of a body is spread over parallel arrays:
 * its state in bodies, and its world-space corners, normals and edge axes in caches that mPlaced
 * marks as current. Collision code reads these caches directly, so step refreshes them before it
 * looks for contacts. Contacts live for one step: collideWithPlanes and collide append them,
 * prepare derives their solver values, and solve runs over them repeatedly through apply. Sleeping
 * bodies skip integration and act as immovable until something wakes them.
 */
#include "TessalyEngine/Scenes/Dice/RigidWorld.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaly {
namespace {

double clamp01(double x) {
    return std::clamp(x, 0.0, 1.0);
}

} // namespace

int RigidWorld::add(ConvexShape shape) {
    mShapes.push_back(std::move(shape));
    return static_cast<int>(mShapes.size()) - 1;
}

// The shape must have been added before, as its radius is read here. Mass 2 and radius 0.5 give an
// inertia of 0.4 · 2 · 0.25 = 0.2, so an inverse of 5. Each per-body array grows by one entry
// together with bodies, which keeps one index valid for all of them.
int RigidWorld::add(RigidBody body, double mass) {
    const double r = mShapes[body.shape].radius();
    body.inverseMass = 1 / mass;
    body.inverseInertia = 1 / (0.4 * mass * r * r);
    bodies.push_back(body);
    mCorners.emplace_back();
    mNormals.emplace_back();
    mEdgeAxes.emplace_back();
    mPlaced.push_back(false);
    return static_cast<int>(bodies.size()) - 1;
}

RigidBody RigidWorld::makeBody(int shape, const Vec3& position, const Quat& orientation) {
    return {.shape = shape, .position = position, .orientation = orientation};
}

// Shapes and planes stay, so shape indices remain usable while body indices do not.
void RigidWorld::removeAllBodies() {
    bodies.clear();
    mCorners.clear();
    mNormals.clear();
    mEdgeAxes.clear();
    mPlaced.clear();
    mContacts.clear();
}

// Clearing the flag is enough even for a sleeping body: step refreshes every body whose cache is
// stale, asleep or not.
void RigidWorld::move(int index, const Vec3& position) {
    bodies[index].position = position;
    mPlaced[index] = false;
}

void RigidWorld::change(int index, const std::function<void(RigidBody&)>& mutate) {
    mutate(bodies[index]);
    wake(index);
}

// The part of the impulse that acts off the centre of mass becomes spin through arm × impulse. One
// inverse inertia serves all axes, so no rotation into body space is needed.
void RigidWorld::applyImpulse(const Vec3& impulse, const Vec3& point, int index) {
    RigidBody& body = bodies[index];
    body.velocity += impulse * body.inverseMass;
    body.angularVelocity += body.inverseInertia * (point - body.position).cross(impulse);
    wake(index);
}

// Resetting quietTime makes the body earn the whole sleepDelay again. The cache is dropped too,
// because change calls this after a mutation that may have altered the pose.
void RigidWorld::wake(int index) {
    bodies[index].isAsleep = false;
    bodies[index].quietTime = 0;
    mPlaced[index] = false;
}

// An empty world counts as at rest.
bool RigidWorld::isAtRest() const {
    return std::all_of(bodies.begin(), bodies.end(), [](const RigidBody& b) { return b.isAsleep; });
}

// The reference points into the cache: the next refresh rewrites its contents, and adding or
// removing bodies can invalidate it.
const std::vector<Vec3>& RigidWorld::worldCorners(int index) {
    if (!mPlaced[index]) refresh(index);
    return mCorners[index];
}

int RigidWorld::face(int index, const Vec3& direction) {
    if (!mPlaced[index]) refresh(index);
    int best = 0;
    double bestDot = -std::numeric_limits<double>::infinity();
    const auto& normals = mNormals[index];
    for (std::size_t f = 0; f < normals.size(); ++f) {
        const double d = normals[f].dot(direction);
        // The strict comparison lets the lowest face index win a tie.
        if (d > bestDot) {
            bestDot = d;
            best = static_cast<int>(f);
        }
    }
    return best;
}

// Spin counts as a surface speed, so a body turning on the spot is not taken for still: velocity
// 0.1 with spin 2 at radius 1 gives 0.1 + 1.2 = 1.3.
double RigidWorld::speed(int index) const {
    const RigidBody& body = bodies[index];
    return body.velocity.length() + body.angularVelocity.length() * radiusOf(index) * 0.6;
}

// Entries keep the order of the shape's own lists, because face loops and edges index into them.
// Corners are rotated and shifted; normals and edge axes are directions and are only rotated.
void RigidWorld::refresh(int index) {
    const RigidBody& body = bodies[index];
    const ConvexShape& shape = mShapes[body.shape];
    auto& corners = mCorners[index];
    corners.clear();
    for (const Vec3& v : shape.vertices())
        corners.push_back(body.orientation.rotate(v) + body.position);
    auto& normals = mNormals[index];
    normals.clear();
    for (const auto& f : shape.faces())
        normals.push_back(body.orientation.rotate(f.normal));
    auto& axes = mEdgeAxes[index];
    axes.clear();
    for (const Vec3& e : shape.edgeDirections())
        axes.push_back(body.orientation.rotate(e));
    mPlaced[index] = true;
}

void RigidWorld::step(double dt) {
    // Written as a negation so that a NaN is refused along with zero and negative steps.
    if (!(dt > 0)) return;
    const int count = static_cast<int>(bodies.size());
    for (int i = 0; i < count; ++i) {
        RigidBody& body = bodies[i];
        if (body.isAsleep) continue;
        mPlaced[i] = false;
        body.supports = 0;
        body.holds = 0;
        body.lean = Vec3::zero();
        // A held body gets no gravity or damping, but it still collides, takes impulses and moves
        // with its velocity below.
        if (body.isHeld) continue;
        body.velocity += gravity * dt;
        // The floor of 0 stops a very long step from reversing the motion instead of damping it.
        body.velocity *= std::max(0.0, 1 - dt * linearDamping);
        body.angularVelocity *= std::max(0.0, 1 - dt * angularDamping);
    }
    for (int i = 0; i < count; ++i)
        if (!mPlaced[i]) refresh(i);
    mContacts.clear();
    for (int i = 0; i < count; ++i)
        if (!bodies[i].isAsleep) collideWithPlanes(i);
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            if (bodies[i].isAsleep && bodies[j].isAsleep) continue;
            // A cheap test of bounding spheres spares distant pairs the costly axis search in
            // collide.
            const double reach = radiusOf(i) + radiusOf(j);
            if (!((bodies[i].position - bodies[j].position).lengthSquared() < reach * reach))
                continue;
            const std::size_t before = mContacts.size();
            collide(i, j);
            if (mContacts.size() == before) continue;
            // A touch wakes a sleeper only when the other body is clearly moving, above 0.7 with
            // the default sleepSpeed; otherwise settled neighbours would keep waking each other.
            // This must come before prepare, which gives sleeping bodies no inverse mass. The
            // refresh restores the cache flag that wake clears, as later pairs read the corners.
            if (bodies[i].isAsleep && speed(j) > 2 * sleepSpeed) {
                wake(i);
                refresh(i);
            }
            if (bodies[j].isAsleep && speed(i) > 2 * sleepSpeed) {
                wake(j);
                refresh(j);
            }
        }
    prepare(dt);
    for (int pass = 0; pass < iterations; ++pass)
        solve();
    if (count == 0) return;

    // Scaling the exponent by dt keeps the decay per second the same at any step size: 0.9 for a
    // step of 1/120 s, 0.81 for 1/60 s.
    const double calm = std::pow(0.9, 120 * dt);
    for (int i = 0; i < count; ++i) {
        RigidBody& body = bodies[i];
        if (body.isAsleep) continue;
        // Extra damping for a slow body on three or more contact points, so that it settles
        // instead of trembling on.
        if (body.supports >= 3 && !body.isHeld && speed(i) < calmSpeed) {
            body.velocity *= calm;
            body.angularVelocity *= calm;
        }
        // The position uses the velocity already solved for this step, so the contact corrections
        // take effect at once.
        body.position += body.velocity * dt;
        body.orientation = body.orientation.advanced(body.angularVelocity, dt);
        mPlaced[i] = false;
        if (body.isHeld || speed(i) >= sleepSpeed) {
            body.quietTime = 0;
            continue;
        }
        body.quietTime += dt;
        if (body.quietTime >= sleepDelay && body.supports >= 3) {
            // Three contacts make a body quiet, but only contacts with grip let it sleep. One
            // propped up by frictionless planes is pushed along their summed normals instead, and
            // its quiet time starts again, so the next push comes at least sleepDelay later.
            if (body.holds >= 3) {
                body.isAsleep = true;
                body.velocity = Vec3::zero();
                body.angularVelocity = Vec3::zero();
            } else {
                // Normals of opposite planes can cancel out, which leaves no direction to push in.
                if (body.lean.length() > 1e-12) body.velocity += body.lean.normalized() * nudge;
                body.quietTime = 0;
            }
        }
    }
}

// Each corner below the skin height becomes a contact of its own, so a face lying flat yields one
// for every corner. Depth is negative while a corner is still above the plane: 0.004 above gives
// −0.004, a contact just before touching.
void RigidWorld::collideWithPlanes(int index) {
    const RigidBody& body = bodies[index];
    const double r = radiusOf(index);
    for (const StaticPlane& plane : planes) {
        if (!(plane.normal.dot(body.position) - plane.offset < r + skin)) continue;
        for (const Vec3& c : mCorners[index]) {
            const double d = plane.normal.dot(c) - plane.offset;
            if (d < skin)
                mContacts.push_back({.a = index,
                                     .b = -1,
                                     .point = c,
                                     .normal = plane.normal,
                                     .depth = -d,
                                     .grip = plane.grip});
        }
    }
}

// Looks for an axis on which the two bodies are apart and returns without a contact as soon as one
// shows a gap. Otherwise the axis with the least overlap decides the kind of contact. Separations
// are negative while the bodies overlap, so the greatest one is the shallowest.
void RigidWorld::collide(int a, int b) {
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    const auto& faces = [&](int i) -> const std::vector<ConvexShape::Face>& {
        return mShapes[bodies[i].shape].faces();
    };
    // Best face axis of `reference` against the corners of `other`.
    auto bestFace = [&](int reference, int other, int& bestIndex) {
        double best = kNone;
        const auto& normals = mNormals[reference];
        const auto& shapeFaces = faces(reference);
        for (std::size_t f = 0; f < normals.size(); ++f) {
            const Vec3& n = normals[f];
            double lowest = std::numeric_limits<double>::infinity();
            for (const Vec3& c : mCorners[other])
                lowest = std::min(lowest, n.dot(c));
            // Any corner of the face gives its plane's height along n, so the first one of the
            // loop will do.
            const double separation = lowest - n.dot(mCorners[reference][shapeFaces[f].loop[0]]);
            if (separation > best) {
                best = separation;
                bestIndex = static_cast<int>(f);
            }
            if (best > 0) return best;
        }
        return best;
    };
    int faceA = 0, faceB = 0;
    const double separationA = bestFace(a, b, faceA);
    if (separationA > 0) return;
    const double separationB = bestFace(b, a, faceB);
    if (separationB > 0) return;

    double bestEdge = kNone;
    Vec3 edgeAxis;
    const Vec3 between = bodies[b].position - bodies[a].position;
    for (const Vec3& ea : mEdgeAxes[a])
        for (const Vec3& eb : mEdgeAxes[b]) {
            const Vec3 c = ea.cross(eb);
            const double length = c.length();
            // Nearly parallel edges have a cross product too short to give a reliable direction.
            if (length <= 1e-4) continue;
            Vec3 axis = c / length;
            // The axis must point from a to b, since the gap is measured from the highest corner
            // of a to the lowest of b.
            if (axis.dot(between) < 0) axis = -axis;
            double lowestB = std::numeric_limits<double>::infinity();
            for (const Vec3& p : mCorners[b])
                lowestB = std::min(lowestB, axis.dot(p));
            double highestA = -std::numeric_limits<double>::infinity();
            for (const Vec3& p : mCorners[a])
                highestA = std::max(highestA, axis.dot(p));
            const double separation = lowestB - highestA;
            if (separation > bestEdge) {
                bestEdge = separation;
                edgeAxis = axis;
            }
            if (bestEdge > 0) return;
        }

    // An edge contact yields a single point and a face contact up to several, so the edge must be
    // shallower by more than 0.02. With face separations of −0.10 and −0.12, an edge at −0.09
    // loses and one at −0.05 wins.
    if (bestEdge > std::max(separationA, separationB) + 0.02) {
        const auto edgeA = supportEdge(a, edgeAxis);
        const auto edgeB = supportEdge(b, -edgeAxis);
        if (!edgeA || !edgeB) return;
        const auto [pa, pb] =
            closestPoints(edgeA->first, edgeA->second, edgeB->first, edgeB->second);
        mContacts.push_back({.a = a,
                             .b = b,
                             .point = (pa + pb) / 2,
                             .normal = -edgeAxis,
                             .depth = -bestEdge,
                             .grip = 1});
        return;
    }
    // The small margin favours a when both depths are nearly equal, so the reference face does not
    // flip between the bodies from step to step.
    if (separationA >= separationB - 0.005)
        faceContact(a, faceA, b, true);
    else
        faceContact(b, faceB, a, false);
}

// Cuts the facing polygon of the other body down to the part over the reference face, then makes a
// contact of each remaining corner near or below that face.
void RigidWorld::faceContact(int reference, int face, int other, bool referenceIsA) {
    const auto& refFace = mShapes[bodies[reference].shape].faces()[face];
    std::vector<Vec3> polygon;
    for (const int v : refFace.loop)
        polygon.push_back(mCorners[reference][v]);
    const Vec3 n = mNormals[reference][face];

    // The incident face is the one whose normal is most opposed to the reference normal.
    const auto& otherNormals = mNormals[other];
    int incident = 0;
    double lowest = std::numeric_limits<double>::infinity();
    for (std::size_t f = 0; f < otherNormals.size(); ++f) {
        const double d = otherNormals[f].dot(n);
        if (d < lowest) {
            lowest = d;
            incident = static_cast<int>(f);
        }
    }
    std::vector<Vec3> clipped;
    for (const int v : mShapes[bodies[other].shape].faces()[incident].loop)
        clipped.push_back(mCorners[other][v]);

    const std::size_t sides = polygon.size();
    std::vector<Vec3> next;
    for (std::size_t k = 0; k < sides; ++k) {
        const Vec3& vk = polygon[k];
        const Vec3& vk1 = polygon[(k + 1) % sides];
        // This points out of the reference face only if its loop runs counter-clockwise seen from
        // outside, so the clipping relies on that order.
        const Vec3 side = (vk1 - vk).cross(n).normalized();
        next.clear();
        const std::size_t size = clipped.size();
        for (std::size_t m = 0; m < size; ++m) {
            const Vec3& cur = clipped[m];
            const Vec3& after = clipped[(m + 1) % size];
            const double dc = side.dot(cur - vk);
            const double dn = side.dot(after - vk);
            if (dc <= 0) next.push_back(cur);
            // The strict signs add a crossing point only for a real crossing; a corner exactly on
            // the line is already kept above. Distances −1 and 3 cut the edge at −1 / −4 = 0.25 of
            // its length.
            if ((dc < 0 && 0 < dn) || (dc > 0 && 0 > dn))
                next.push_back(cur + (after - cur) * (dc / (dc - dn)));
        }
        clipped.swap(next);
        if (clipped.empty()) return;
    }
    for (const Vec3& p : clipped) {
        const double e = n.dot(p - polygon[0]);
        if (!(e < skin)) continue;
        // The point lies halfway between the corner and the reference plane: a corner 0.04 below
        // it moves up by 0.02 and gets depth 0.04.
        Contact contact{.point = p - n * (e / 2), .depth = -e, .grip = 1};
        // The reference normal points toward the other body, so it is reversed when the reference
        // is a, to run from b to a.
        if (referenceIsA) {
            contact.a = reference;
            contact.b = other;
            contact.normal = -n;
        } else {
            contact.a = other;
            contact.b = reference;
            contact.normal = n;
        }
        mContacts.push_back(contact);
    }
}

// Among the edges almost square to the direction, picks the one reaching furthest along it, by the
// sum of its two ends. Empty when no edge qualifies. The cached corners must be current, as a
// const method cannot refresh them.
std::optional<std::pair<Vec3, Vec3>> RigidWorld::supportEdge(int index,
                                                             const Vec3& direction) const {
    const ConvexShape& shape = mShapes[bodies[index].shape];
    const auto& corners = mCorners[index];
    std::optional<std::pair<Vec3, Vec3>> best;
    double bestScore = -std::numeric_limits<double>::infinity();
    const auto& edges = shape.edges();
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const Vec3& axis = mEdgeAxes[index][shape.edgeDirectionIndex()[e]];
        if (!(std::abs(direction.dot(axis)) < 0.02)) continue;
        const Vec3& p0 = corners[edges[e].first];
        const Vec3& p1 = corners[edges[e].second];
        const double score = direction.dot(p0) + direction.dot(p1);
        if (score > bestScore) {
            bestScore = score;
            best = std::pair{p0, p1};
        }
    }
    return best;
}

// Solves for the fractions s and t along the two segments and holds both within 0 to 1. A segment
// shorter than about 1e-6 is treated as a point. For (0,0,0)→(2,0,0) and (3,1,0)→(3,3,0), s is
// clamped from 1.5 to 1 and t from −0.5 to 0, which gives (2,0,0) and (3,1,0).
std::pair<Vec3, Vec3> RigidWorld::closestPoints(const Vec3& p1, const Vec3& q1, const Vec3& p2,
                                                const Vec3& q2) {
    const Vec3 d1 = q1 - p1;
    const Vec3 d2 = q2 - p2;
    const Vec3 r = p1 - p2;
    const double A = d1.dot(d1);
    const double E = d2.dot(d2);
    const double F = d2.dot(r);
    double s = 0, t = 0;
    if (A <= 1e-12) {
        s = 0;
        t = E <= 1e-12 ? 0 : clamp01(F / E);
    } else {
        const double C = d1.dot(r);
        if (E <= 1e-12) {
            t = 0;
            s = clamp01(-C / A);
        } else {
            const double B = d1.dot(d2);
            const double D = A * E - B * B;
            // Parallel segments have no single closest pair, so s starts at 0 and t follows from
            // it.
            s = D > 1e-12 ? clamp01((B * F - C * E) / D) : 0;
            t = (B * s + F) / E;
            // Once t is clamped to an end, the earlier s no longer fits and is found again for
            // that end point.
            if (t < 0) {
                t = 0;
                s = clamp01(-C / A);
            } else if (t > 1) {
                t = 1;
                s = clamp01((B - C) / A);
            }
        }
    }
    return {p1 + d1 * s, p2 + d2 * t};
}

// Runs once per step before the solver passes, while the velocities still show the impact that the
// bounce is computed from.
void RigidWorld::prepare(double dt) {
    for (Contact& c : mContacts) {
        RigidBody& a = bodies[c.a];
        ++a.supports;
        if (c.grip > 0)
            ++a.holds;
        else
            a.lean += c.normal;
        if (c.b >= 0) {
            ++bodies[c.b].supports;
            ++bodies[c.b].holds;
        }
        c.armA = c.point - a.position;
        c.armB = c.b >= 0 ? c.point - bodies[c.b].position : Vec3::zero();
        // The helper axis is chosen well away from the normal, so the cross product cannot vanish.
        const Vec3 h = std::abs(c.normal.x) < 0.7 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        c.tangent1 = c.normal.cross(h).normalized();
        c.tangent2 = c.normal.cross(c.tangent1);
        // Without inverse mass a sleeping body takes no share of the impulse, which matches apply
        // leaving it untouched.
        const double mA = a.isAsleep ? 0 : a.inverseMass;
        const double iA = a.isAsleep ? 0 : a.inverseInertia;
        double mB = 0, iB = 0;
        if (c.b >= 0 && !bodies[c.b].isAsleep) {
            mB = bodies[c.b].inverseMass;
            iB = bodies[c.b].inverseInertia;
        }
        auto effective = [&](const Vec3& u) {
            // The velocity change along u caused by a unit impulse; its inverse turns a wanted
            // velocity change into an impulse. Two bodies of mass 1 hit through their centres give
            // 1 / 2.
            const double k = mA + mB + iA * c.armA.cross(u).lengthSquared() +
                             iB * c.armB.cross(u).lengthSquared();
            return k > 1e-12 ? 1 / k : 0.0;
        };
        c.massN = effective(c.normal);
        c.mass1 = effective(c.tangent1);
        c.mass2 = effective(c.tangent2);
        Vec3 relative = a.velocity + a.angularVelocity.cross(c.armA);
        if (c.b >= 0) {
            const RigidBody& b = bodies[c.b];
            relative -= b.velocity + b.angularVelocity.cross(c.armB);
        }
        const double vn = c.normal.dot(relative);
        // Negative vn means approaching. Slow contacts do not bounce, or gravity's gain in each
        // step, about 0.46 at 1/120 s, would keep resting bodies hopping.
        const double bounce = vn < -1.5 ? -restitution * vn : 0;
        // Removes a fifth of the overlap beyond the skin per step, capped at speed 6 so that deep
        // overlaps do not fling bodies apart. Depth 0.05 at 1/120 s gives 24 · 0.04 = 0.96.
        const double bias = c.depth < skin ? 0 : std::min((0.2 / dt) * (c.depth - skin), 6.0);
        c.target = std::max(bounce, bias);
        c.pushN = c.push1 = c.push2 = 0;
    }
}

// One pass over the contacts, each working on the velocities the previous ones left behind. The
// relative velocity is computed afresh after every impulse for the same reason.
void RigidWorld::solve() {
    for (Contact& c : mContacts) {
        auto relative = [&] {
            const RigidBody& a = bodies[c.a];
            Vec3 v = a.velocity + a.angularVelocity.cross(c.armA);
            if (c.b >= 0) {
                const RigidBody& b = bodies[c.b];
                v -= b.velocity + b.angularVelocity.cross(c.armB);
            }
            return v;
        };
        // The running total is kept at or above zero, not the single correction, so a later pass
        // can take back an earlier push without ever pulling. A total of 2 with a correction of −3
        // becomes 0, and −2 is applied.
        const double newN =
            std::max(c.pushN + c.massN * (c.target - c.normal.dot(relative())), 0.0);
        apply(c, c.normal * (newN - c.pushN));
        c.pushN = newN;
        // Friction is bounded by the normal push just updated, so the normal must be solved first.
        // A push of 2 with grip 1 and friction 0.35 allows 0.7 along each tangent.
        const double limit = c.pushN * c.grip * friction;
        const double new1 =
            std::clamp(c.push1 - c.mass1 * c.tangent1.dot(relative()), -limit, limit);
        apply(c, c.tangent1 * (new1 - c.push1));
        c.push1 = new1;
        const double new2 =
            std::clamp(c.push2 - c.mass2 * c.tangent2.dot(relative()), -limit, limit);
        apply(c, c.tangent2 * (new2 - c.push2));
        c.push2 = new2;
    }
}

// The impulse acts on a and its opposite on b, so momentum is kept between two awake bodies; a
// plane or a sleeper simply absorbs its side.
void RigidWorld::apply(Contact& contact, const Vec3& impulse) {
    RigidBody& a = bodies[contact.a];
    if (!a.isAsleep && a.inverseMass > 0) {
        a.velocity += impulse * a.inverseMass;
        a.angularVelocity += a.inverseInertia * contact.armA.cross(impulse);
    }
    if (contact.b >= 0) {
        RigidBody& b = bodies[contact.b];
        if (!b.isAsleep && b.inverseMass > 0) {
            b.velocity -= impulse * b.inverseMass;
            b.angularVelocity -= b.inverseInertia * contact.armB.cross(impulse);
        }
    }
}

} // namespace tessaly
