#include "TessalyEngine/Core/WeatherScene.hpp"

#include "TessalyEngine/Core/WeatherEffect.hpp"
#include "TessalyEngine/Effects/FirefliesEffect.hpp"
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"
#include "TessalyEngine/Effects/LightningEffect.hpp"
#include "TessalyEngine/Effects/RainEffect.hpp"
#include "TessalyEngine/Effects/SnowEffect.hpp"
#include "TessalyEngine/Effects/Snowballs.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

WeatherScene::WeatherScene(Float2 size, std::uint64_t seed)
    : mRain(std::make_shared<RainEffect>()),
      mSnow(std::make_shared<SnowEffect>()),
      mFireflies(std::make_shared<FirefliesEffect>()),
      mLightning(std::make_shared<LightningEffect>()),
      mGlass(std::make_shared<GlassDropsEffect>()),
      mSnowballs(std::make_unique<Snowballs>()),
      mEffects{mRain, mSnow, mFireflies, mLightning, mGlass} {
    mContext.size = size;
    mContext.random = FastRandom(seed);
}

WeatherScene::~WeatherScene() = default;

void WeatherScene::add(std::shared_ptr<WeatherEffect> effect) {
    mEffects.push_back(std::move(effect));
}

int WeatherScene::particleCount() const {
    int count = 0;
    for (const auto& effect : mEffects) count += effect->particleCount();
    return count;
}

void WeatherScene::setSuspended(bool suspended) {
    if (suspended == mSuspended) return;
    mSuspended = suspended;
    if (suspended) {
        for (const auto& effect : mEffects) effect->setIntensity(0);
    } else {
        mOpacity = 1;
    }
}

void WeatherScene::step(float dt) {
    // A long frame never advances the simulation by more than 1/30 s.
    dt = std::min(dt, 1.0f / 30.0f);

    if (mSuspended) {
        if (mOpacity <= 0) return;
        mOpacity = std::max(0.0f, mOpacity - dt / suspendFade);
        if (mOpacity == 0) {
            for (const auto& effect : mEffects) effect->removeAllParticles();
            mContext.piles = SnowPiles();
            return;
        }
    }

    mContext.time += dt;
    mContext.wind.update(mContext.time);
    copyRainIntoOthers();
    easeAndUpdateEffects(dt);
    mSnowballs->update(dt, mContext, mSnow->targetIntensity() > 0.05f, mRain->intensity());
    popSnowballs();

    // Lying snow melts slowly once it stops snowing, and faster in rain.
    const float dry = mSnow->intensity() < 0.05f ? 0.5f : 0.0f;
    mContext.piles.melt(dt * (dry + 1.2f * mRain->intensity()));
}

// The rain as it was before this step's easing sets the mood of the others; its kind's gusts
// take hold as it rises to half strength (from the next wind update on).
void WeatherScene::copyRainIntoOthers() {
    const float r = mRain->intensity();
    const RainKind kind = mRain->kind();
    mFireflies->setRainIntensity(r);
    mSnow->setRainIntensity(r);
    mLightning->setRainIntensity(r);
    mLightning->setRainKind(kind);
    mGlass->setRainIntensity(r);
    mGlass->setRainKind(kind);
    mGlass->setDropSize(mRain->dropSize());
    mContext.wind.gustiness = 1 + (style(kind).gust - 1) * std::min(2 * r, 1.0f);
}

void WeatherScene::easeAndUpdateEffects(float dt) {
    const float k = std::min(1.6f * dt, 1.0f);
    for (const auto& effect : mEffects) {
        const float target = mSuspended ? 0.0f : effect->targetIntensity();
        effect->setIntensity(effect->intensity() + k * (target - effect->intensity()));
        effect->update(dt, mContext);
    }
}

// Every burst ball and every finished snowman throws up a puff of snow.
void WeatherScene::popSnowballs() {
    if (mSnowballs->pops().empty()) return;
    const std::vector<Float2> pops = mSnowballs->pops();
    mSnowballs->clearPops();
    for (const Float2 p : pops) {
        const SnowPiles::Spill puff[] = {{p.x - 4, 1}, {p.x + 4, 1}};
        mSnow->spill(puff, p.y, 0, mContext);
    }
}

void WeatherScene::collectSprites(std::vector<Sprite>& sprites) const {
    sprites.clear();
    for (const auto& effect : mEffects) effect->emit(RenderLayer::back, mContext, sprites);
    mContext.piles.emit(mContext.surfaces, mContext.time, sprites);
    mSnowballs->emit(sprites);
    for (const auto& effect : mEffects) effect->emit(RenderLayer::front, mContext, sprites);
    // Alpha only: the shader premultiplies.
    if (mOpacity < 1) {
        for (Sprite& sprite : sprites) sprite.color.w *= mOpacity;
    }
}

void WeatherScene::setSurfaces(std::vector<Surface> surfaces) {
    const float now = mContext.time;
    const float elapsed = mSurfacesTime ? now - *mSurfacesTime : 0.0f;
    mSurfacesTime = now;
    // A window's speed is measured over at least one 60 Hz frame and at most 0.12 s.
    const float interval = std::clamp(elapsed, 1.0f / 60.0f, 0.12f);

    for (const Surface& old : mContext.surfaces) {
        if (old.kind != Surface::Kind::window) continue;
        const auto pile = mContext.piles.piles.find(old.id);
        if (pile == mContext.piles.piles.end() || !(pile->second.top > 0.3f)) continue;
        shedSnow(old, surfaces, interval);
    }

    mContext.surfaces = std::move(surfaces);
    mContext.piles.prune(mContext.surfaces);
}

// Snow on a window that closed or changed width falls from where the edge was. A window moved
// fast shakes snow off (hard above shakeSpeed, or when dropping faster than 500 points per
// second), and a sideways drag slides the snow against the movement by up to 55 % of the
// distance; what is thrown flies back at a quarter of the window's speed.
void WeatherScene::shedSnow(const Surface& old, const std::vector<Surface>& surfaces,
                            float interval) {
    const auto found = std::find_if(surfaces.begin(), surfaces.end(),
                                    [&](const Surface& s) { return s.id == old.id; });
    if (found == surfaces.end() ||
        std::fabs((found->x1 - found->x0) - (old.x1 - old.x0)) > 1) {
        spill(mContext.piles.removeAll(old), old.y, 0);
        return;
    }
    const Surface& now = *found;
    const float dx = now.x0 - old.x0;
    const float dy = now.y - old.y;
    const float speed = std::sqrt(dx * dx + dy * dy) / interval;
    if (speed <= 40) return;
    const float sideways = -0.25f * dx / interval;
    if (speed > shakeSpeed) {
        spill(mContext.piles.shake(now, 0.7f), now.y, sideways);
    } else if (dy / interval > 500) {
        spill(mContext.piles.shake(now, 0.3f), now.y, sideways);
    }
    if (std::fabs(dx) > 0.01f) {
        const float t = std::min((speed - 40) / 700, 1.0f) * 0.55f;
        spill(mContext.piles.slide(now, -dx * t), now.y, sideways);
    }
}

void WeatherScene::spill(const std::vector<SnowPiles::Spill>& spills, float at, float sideways) {
    if (!spills.empty()) mSnow->spill(spills, at, sideways, mContext);
}

bool WeatherScene::isIdle() const {
    const bool calmEffects =
        std::all_of(mEffects.begin(), mEffects.end(), [](const auto& effect) {
            return effect->targetIntensity() <= 0 && effect->intensity() <= 0.002f;
        });
    const bool quiet = particleCount() == 0 && mContext.piles.isEmpty() && calmEffects;
    if (mSuspended) return quiet || mOpacity <= 0;
    return quiet && mSnowballs->count() == 0;
}

} // namespace tessaly
