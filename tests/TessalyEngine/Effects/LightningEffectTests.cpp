/*
 * Checks when lightning strikes, what shape each kind of strike takes, how its flash fades and
 * what it draws. A strike is made either by the schedule inside `update()` or at once by
 * `begin()`; both show it, report it through `onStrike` and count toward the minimum gap, while
 * `make()` just returns one for inspection. Random choices come from the context's generator, so a
 * fixed seed repeats a storm exactly. The clock is the context's too, and callers advance it
 * before each `update()`, since the time of the last strike is read from it.
 */
#include "TessalyEngine/Effects/LightningEffect.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace tessaly {
namespace {

using Strike = LightningEffect::Strike;
using Channel = LightningEffect::Channel;

WeatherContext makeLightningContext(Float2 size = {1512, 982}, std::uint64_t seed = 0xC0FFEE1234567ull) {
    WeatherContext context;
    context.size = size;
    context.random = FastRandom(seed);
    return context;
}

// An effect at `level` in full rain of `kind`.
LightningEffect stormy(LightningLevel level, RainKind kind = RainKind::storm) {
    LightningEffect lightning;
    lightning.setLevel(level);
    lightning.setIntensity(1);
    lightning.setRainIntensity(1);
    lightning.setRainKind(kind);
    return lightning;
}

// Steps the effect the way a scene does, advancing the context's clock first.
void run(LightningEffect& lightning, WeatherContext& context, float seconds,
         float dt = 1.0f / 60) {
    // Rounding to the nearest whole step keeps a quotient that lands just under 1800, for 30 s at
    // 1/60, from losing a step.
    for (int i = 0; i < static_cast<int>(std::lround(seconds / dt)); ++i) {
        context.time += dt;
        lightning.update(dt, context);
    }
}

// Flash onsets of a strike: each stroke once per distinct channel delay, once for sheets.
std::size_t flashOnsets(const Strike& strike) {
    // A sheet has no channels, so the product below would be zero for it.
    if (strike.kind == StrikeKind::sheet) return strike.strokes.size();
    // A set, because branches sharing the main channel's delay light up with it and add no flash.
    // One stroke with delays 0 and 0.1 counts as two onsets.
    std::set<float> delays;
    for (const Channel& channel : strike.channels)
        delays.insert(channel.delay);
    return strike.strokes.size() * delays.size();
}

TEST(LightningLevel, RawValues) {
    for (const LightningLevel level : allLightningLevels)
        EXPECT_EQ(lightningLevelFromRawValue(rawValue(level)), level) << rawValue(level);
    for (const StrikeKind kind : allStrikeKinds)
        EXPECT_EQ(strikeKindFromRawValue(rawValue(kind)), kind) << rawValue(kind);
    // `double` is a C++ keyword, so the enumerator carries an underscore that the raw text must
    // not have.
    EXPECT_EQ(strikeKindFromRawValue("double"), StrikeKind::double_);
    for (const char* text : {"Off", "", "extreme"})
        EXPECT_EQ(lightningLevelFromRawValue(text), std::nullopt) << '"' << text << '"';
    EXPECT_EQ(strikeKindFromRawValue("double_"), std::nullopt);
}

TEST(LightningEffect, LevelSetsTheTarget) {
    LightningEffect lightning;
    lightning.setLevel(LightningLevel::low);
    EXPECT_EQ(lightning.targetIntensity(), 1);
    lightning.setLevel(LightningLevel::off);
    EXPECT_EQ(lightning.targetIntensity(), 0);
    for (const LightningLevel level : allLightningLevels) {
        float total = 0;
        for (const auto& entry : LightningEffect::weights(level))
            total += entry.second;
        // The weights are shares of the strikes, so they must add up to 1, with a little room for
        // rounding; `off` has nothing to share out.
        EXPECT_NEAR(total, level == LightningLevel::off ? 0 : 1, 1e-6f) << rawValue(level);
    }
}

TEST(LightningEffect, BoltDrawsTintThenEnds) {
    WeatherContext context = makeLightningContext({1000, 800});
    // A copy taken before `make`, so these draws predict its own. Declarators in one declaration
    // are evaluated left to right, which fixes the order as tint, start x, end x, end y.
    FastRandom random = context.random;
    const float tint = random.unit(), startX = random.unit(), endX = random.unit(),
                endY = random.unit();
    LightningEffect lightning = stormy(LightningLevel::medium);
    const Strike strike = lightning.make(StrikeKind::forked, context);
    EXPECT_EQ(strike.tint, (Float3{0.8f + 0.06f * tint, 0.88f - 0.08f * tint, 1}));
    // The bolt starts 12 above the top edge, between 120 and 880 on this width of 1000. The
    // comparison is exact, so the range stays written as a difference and is not folded to 0.76.
    const Float2 start{1000 * (0.12f + (0.88f - 0.12f) * startX), -12};
    // It drifts at most 220 to either side and ends at 62 to 90 percent of the height, shortened
    // by 0.8 + 0.2 * 0.85 = 0.97 because 0.85 is the scale of the medium level: between about 481
    // and 698.
    const Float2 end{start.x + 1000 * (-0.22f + 0.44f * endX),
                     800 * (0.62f + (0.90f - 0.62f) * endY) * (0.8f + 0.2f * 0.85f)};
    EXPECT_EQ(strike.channels[0].points.front(), start);
    EXPECT_EQ(strike.channels[0].points.back(), end);
    EXPECT_EQ(strike.channels[0].width, 1.6f + 0.85f);
    EXPECT_EQ(strike.brightness, 0.75f + 0.25f * 0.85f);
}

TEST(LightningEffect, MeanInterval) {
    struct Case {
        LightningLevel level;
        RainKind kind;
        float rain;
        float interval;
    };
    for (auto [level, kind, rain, interval] : {
             Case{LightningLevel::medium, RainKind::steady, 1, 15 / 0.7f},
             Case{LightningLevel::high, RainKind::storm, 1, 6},
             Case{LightningLevel::low, RainKind::drizzle, 0.5f, 320},
             Case{LightningLevel::low, RainKind::drizzle, 0, 640},
         }) {
        LightningEffect lightning = stormy(level, kind);
        lightning.setRainIntensity(rain);
        // Rain 0 doubles the interval of rain 0.5, from 320 to 640, and leaves it finite, so the
        // rain factor must stay above zero.
        EXPECT_FLOAT_EQ(lightning.meanInterval(), interval) << rawValue(level) << " " << rain;
    }
    EXPECT_TRUE(std::isinf(stormy(LightningLevel::off).meanInterval()));
}

TEST(LightningEffect, CountdownStandsWithoutQualifyingRain) {
    struct Case {
        const char* what;
        LightningLevel level;
        float intensity, rain;
    };
    // Each case fails a single condition and leaves the others met, so each condition is shown to
    // stop the countdown by itself.
    for (auto [what, level, intensity, rain] : {
             Case{"level off", LightningLevel::off, 1, 1},
             Case{"rain at 0.2", LightningLevel::high, 1, 0.2f},
             Case{"faded intensity", LightningLevel::high, 0.01f, 1},
         }) {
        WeatherContext context = makeLightningContext();
        LightningEffect lightning = stormy(level);
        lightning.setIntensity(intensity);
        lightning.setRainIntensity(rain);
        run(lightning, context, 30);
        // Thirty seconds would use up the initial 4 s many times over. Exactly 4 means that not
        // even one step was subtracted.
        EXPECT_EQ(lightning.untilNext(), 4) << what;
        EXPECT_FALSE(lightning.strike()) << what;
    }
}

TEST(LightningEffect, ScheduledStrikesKeepTheirDistance) {
    WeatherContext context = makeLightningContext();
    LightningEffect lightning = stormy(LightningLevel::high);
    std::vector<float> times;
    std::vector<StrikeEvent> events;
    // The handler runs inside `update`, after `run` has advanced the clock, so the recorded time
    // is that of the striking step.
    lightning.onStrike = [&](const StrikeEvent& event) {
        times.push_back(context.time);
        events.push_back(event);
    };
    run(lightning, context, 600);

    // At a mean of 6 s about 100 strikes fit in 600 s; 40 leaves ample room for chance and for the
    // minimum gap.
    ASSERT_GT(times.size(), 40u);
    EXPECT_GE(times[0], 4.0f - 1e-3f) << "the first strike waits 4 s of rain";
    EXPECT_LE(times[0], 4.0f + 1.0f / 30);
    std::set<StrikeKind> kinds;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(times[i] - times[i - 1], LightningEffect::minimumGap) << i;
        }
        EXPECT_EQ(events[i].level, LightningLevel::high);
        EXPECT_GE(events[i].x, 0);
        EXPECT_LE(events[i].x, 1);
        kinds.insert(events[i].kind);
    }
    EXPECT_EQ(kinds.size(), 7u) << "every kind of the high level turns up";
}

TEST(LightningEffect, StrikeOnScreenFinishesAfterLightningIsTurnedOff) {
    WeatherContext context = makeLightningContext();
    LightningEffect lightning = stormy(LightningLevel::high);
    lightning.begin(StrikeKind::forked, context);
    const float duration = lightning.strike()->duration();
    lightning.setLevel(LightningLevel::off);
    // Stops 0.05 s short of the end, and the next run passes it by 0.05 s. Rounding to whole steps
    // shifts each run by at most half a step, about 0.008 s, so both stay on their side.
    run(lightning, context, duration - 0.05f);
    EXPECT_TRUE(lightning.strike());
    EXPECT_GT(lightning.particleCount(), 0);
    run(lightning, context, 0.1f);
    EXPECT_FALSE(lightning.strike());
    EXPECT_EQ(lightning.particleCount(), 0);
    // No value rather than 0, because 0 is the age of a strike that has just begun.
    EXPECT_EQ(lightning.strikeAge(), std::nullopt);
}

TEST(LightningEffect, BeginReplacesTheStrikeAndRestartsTheGap) {
    WeatherContext context = makeLightningContext();
    LightningEffect lightning = stormy(LightningLevel::high);
    run(lightning, context, 10); // one scheduled strike at about 4 s
    lightning.removeAllParticles();
    lightning.begin(StrikeKind::sheet, context);
    EXPECT_EQ(lightning.strikeKind(), StrikeKind::sheet);
    EXPECT_EQ(lightning.strikeAge(), 0);
    lightning.begin(StrikeKind::crawler, context);
    EXPECT_EQ(lightning.strikeKind(), StrikeKind::crawler);
    const float begun = context.time;
    EXPECT_EQ(lightning.lastStrike(), begun);

    std::vector<float> times;
    // Set only after `begin`, so the first time recorded belongs to a scheduled strike and not to
    // the crawler.
    lightning.onStrike = [&](const StrikeEvent&) { times.push_back(context.time); };
    run(lightning, context, 20);
    ASSERT_FALSE(times.empty());
    // The gap counts from a strike begun by hand as well, or a scheduled one could follow it at
    // once.
    EXPECT_GE(times[0] - begun, LightningEffect::minimumGap);
}

TEST(LightningEffect, ReportsWhereTheStrikeIs) {
    struct Case {
        const char* what;
        Float2 size;
        StrikeKind kind;
    };
    for (auto [what, size, kind] : {
             Case{"wide screen, bolt", {1000, 800}, StrikeKind::forked},
             Case{"wide screen, sheet", {1000, 800}, StrikeKind::sheet},
             Case{"width 1, bolt", {1, 800}, StrikeKind::forked},
             Case{"width 0, sheet", {0, 800}, StrikeKind::sheet},
         }) {
        WeatherContext context = makeLightningContext(size);
        LightningEffect lightning = stormy(LightningLevel::medium);
        std::optional<StrikeEvent> event;
        lightning.onStrike = [&](const StrikeEvent& e) { event = e; };
        lightning.begin(kind, context);
        ASSERT_TRUE(event) << what;
        const Strike& strike = *lightning.strike();
        // A sheet has no channel to measure from, so its first glow stands in for the position.
        const float p = kind == StrikeKind::sheet ? strike.glows[0].center.x
                                                  : strike.channels[0].points[0].x;
        // Dividing is skipped for widths of 1 or less, which avoids dividing by zero; the raw
        // coordinate is clamped instead. On a width of 1000 a start at x = 250 reports 0.25.
        const float expected = std::clamp(size.x > 1 ? p / size.x : p, 0.0f, 1.0f);
        EXPECT_EQ(*event, (StrikeEvent{kind, LightningLevel::medium, expected})) << what;
    }
}

TEST(LightningEffect, NoStrikeFlashesMoreThanThreeTimes) {
    for (const bool calm : {false, true}) {
        for (const LightningLevel level : allLightningLevels) {
            WeatherContext context = makeLightningContext();
            LightningEffect lightning = stormy(level);
            lightning.setCalm(calm);
            for (const StrikeKind kind : allStrikeKinds) {
                for (int i = 0; i < 40; ++i) {
                    const Strike strike = lightning.make(kind, context);
                    ASSERT_FALSE(strike.strokes.empty());
                    EXPECT_EQ(strike.strokes[0], 0);
                    EXPECT_TRUE(std::is_sorted(strike.strokes.begin(), strike.strokes.end()));
                    // The whole strike is held to the limit for one second, however long it lasts,
                    // which is stricter than a rate.
                    EXPECT_LE(flashOnsets(strike),
                              static_cast<std::size_t>(LightningEffect::maxFlashesPerSecond))
                        << rawValue(kind) << " at " << rawValue(level) << ", calm " << calm;
                    if (calm) {
                        EXPECT_EQ(flashOnsets(strike), 1u) << rawValue(kind);
                    }
                }
            }
        }
    }
}

TEST(LightningEffect, CalmStrikesAreGentle) {
    WeatherContext context = makeLightningContext();
    LightningEffect lightning = stormy(LightningLevel::high);
    // Set before `begin`, because a strike takes its strokes, delays and afterglow when it is
    // made. The decay rates, in contrast, follow the setting at the moment `flashLevel` is called,
    // as the end of this test shows.
    lightning.setCalm(true);

    lightning.begin(StrikeKind::close, context);
    EXPECT_EQ(lightning.strike()->afterglow, 0.15f);
    EXPECT_EQ(lightning.strike()->strokes, std::vector<float>{0});
    EXPECT_EQ(lightning.veilAlpha(), 0);
    std::vector<Sprite> back;
    lightning.emit(RenderLayer::back, context, back);
    EXPECT_TRUE(back.empty()) << "no veil";

    lightning.begin(StrikeKind::double_, context);
    for (const Channel& channel : lightning.strike()->channels)
        EXPECT_EQ(channel.delay, 0) << "both bolts fire together";

    // Flashes decay at 5 and 2.5 per second instead of 16 and 4.5.
    Strike strike = *lightning.strike();
    // Age is set on a copy, so the decay can be probed at any moment. At 0.2 s the calm flash
    // still stands at about 0.43, the ordinary one at about 0.14.
    strike.age = 0.2f;
    EXPECT_FLOAT_EQ(lightning.flashLevel(strike, 0),
                    0.72f * std::exp(-5 * 0.2f) + 0.28f * std::exp(-2.5f * 0.2f));
    lightning.setCalm(false);
    EXPECT_FLOAT_EQ(lightning.flashLevel(strike, 0),
                    0.72f * std::exp(-16 * 0.2f) + 0.28f * std::exp(-4.5f * 0.2f));
}

TEST(LightningEffect, CloseStrikeVeilAndTail) {
    WeatherContext context = makeLightningContext();
    LightningEffect lightning = stormy(LightningLevel::high);
    lightning.begin(StrikeKind::close, context);
    const Strike& close = *lightning.strike();
    EXPECT_EQ(close.bloom, 2);
    EXPECT_EQ(close.afterglow, 0.45f);
    EXPECT_FLOAT_EQ(lightning.veilAlpha(), 0.11f);
    std::vector<Sprite> back;
    lightning.emit(RenderLayer::back, context, back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].params, (Float2{SpriteShape::box, 0}));
    // Half the screen plus 2 on each side, 758 by 493, so the veil reaches past every edge.
    EXPECT_EQ(back[0].halfSize, (Float2{1512 / 2 + 2, 982 / 2 + 2}));
    EXPECT_FLOAT_EQ(back[0].color.w, 0.11f);

    // Long after the last stroke only the slow tail is left.
    Strike late = close;
    late.age = late.strokes.back() + 1;
    // The tail alone is about 0.0238. The comparison leaves no room for the strokes' own terms,
    // though 0.28 * exp(-4.5) would still be 0.003, so they must have ended by now.
    EXPECT_FLOAT_EQ(lightning.flashLevel(late, 0), 0.22f * std::exp(-1 / 0.45f));
    Strike forked = late;
    forked.afterglow = 0.15f;
    EXPECT_LT(lightning.flashLevel(forked, 0), 0.22f * std::exp(-1 / 0.45f) / 10);
}

TEST(LightningEffect, DurationCountsStrokesDelaysAndAfterglow) {
    Strike strike;
    strike.strokes = {0, 0.08f, 0.2f};
    strike.afterglow = 0.15f;
    // Last stroke, afterglow and a fixed 0.35 s: 0.7 s in all.
    EXPECT_FLOAT_EQ(strike.duration(), 0.2f + 0.15f + 0.35f);
    strike.channels = {Channel{{}, 1, 1, 1, 0.25f}, Channel{{}, 1, 1, 1, 0.1f}};
    // Just the longest delay counts, 0.25 and not 0.35 for both together, giving 0.95 s.
    EXPECT_FLOAT_EQ(strike.duration(), 0.2f + 0.15f + 0.25f + 0.35f);
    strike.strokes.clear();
    // Without strokes the last stroke counts as 0, so the list may be empty.
    EXPECT_FLOAT_EQ(strike.duration(), 0.15f + 0.25f + 0.35f);
}

TEST(LightningEffect, BoltShapesStayInTheirBounds) {
    const Float2 size{1512, 982};
    for (const LightningLevel level : allLightningLevels) {
        WeatherContext context = makeLightningContext(size, 0xB0B0 + static_cast<std::uint64_t>(level));
        LightningEffect lightning = stormy(level);
        // `off` shares the scale of `low`, since `make` still has to return a valid strike at that
        // level.
        const float s = level == LightningLevel::high ? 1 : level == LightningLevel::medium ? 0.85f
                                                                                           : 0.65f;
        for (int i = 0; i < 30; ++i) {
            for (const StrikeKind kind : {StrikeKind::forked, StrikeKind::tree, StrikeKind::close,
                                          StrikeKind::double_}) {
                const Strike strike = lightning.make(kind, context);
                const Channel& main = strike.channels[0];
                ASSERT_EQ(main.points.size(), 257u);
                EXPECT_EQ(main.points.front().y, -12);
                EXPECT_GE(main.points.front().x, 0.12f * size.x);
                EXPECT_LT(main.points.front().x, 0.88f * size.x);
                // A close strike reaches full depth at every level. At the low level the others
                // are shortened by 0.8 + 0.2 * 0.65 = 0.93.
                const float f = kind == StrikeKind::close ? 1 : 0.8f + 0.2f * s;
                EXPECT_GE(main.points.back().y, size.y * 0.62f * f - 0.01f);
                EXPECT_LT(main.points.back().y, size.y * 0.90f * f + 0.01f);
                EXPECT_EQ(main.tipWidth, main.width * 0.3f);
                EXPECT_TRUE(strike.glows.empty());
                for (std::size_t c = 1; c < strike.channels.size(); ++c) {
                    const Channel& channel = strike.channels[c];
                    if (channel.points.front().y == -12) continue; // the second bolt of a double
                    EXPECT_EQ(channel.points.size(), 65u);
                    EXPECT_GT(channel.points.back().y, channel.points.front().y)
                        << "branches never climb";
                    EXPECT_EQ(channel.tipWidth, 0);
                    EXPECT_LE(channel.weight, 0.55f);
                }
            }
            const Strike crawler = lightning.make(StrikeKind::crawler, context);
            ASSERT_EQ(crawler.channels[0].points.size(), 129u);
            EXPECT_GE(crawler.channels.size(), 4u);
            EXPECT_LE(crawler.channels.size(), 7u);
            for (std::size_t c = 1; c < crawler.channels.size(); ++c) {
                const auto& points = crawler.channels[c].points;
                ASSERT_EQ(points.size(), 33u);
                EXPECT_GE(points.back().y - points.front().y, 25 - 0.01f);
                EXPECT_LT(points.back().y - points.front().y, 80 + 0.01f);
            }
            const Strike distant = lightning.make(StrikeKind::distant, context);
            const float x = distant.channels[0].points[0].x / size.x;
            // Distant bolts keep to two side bands, 5 to 25 and 75 to 95 percent of the width,
            // leaving the middle free.
            EXPECT_TRUE((x >= 0.05f && x < 0.25f) || (x >= 0.75f && x < 0.95f)) << x;
            const Strike sheet = lightning.make(StrikeKind::sheet, context);
            EXPECT_TRUE(sheet.channels.empty());
            EXPECT_GE(sheet.glows.size(), 4u);
            EXPECT_LE(sheet.glows.size(), 7u);
        }
    }
}

TEST(LightningEffect, ChannelsDrawInFourPassesAndFade) {
    WeatherContext context = makeLightningContext();
    LightningEffect lightning = stormy(LightningLevel::high);
    lightning.begin(StrikeKind::tree, context);
    const Strike& strike = *lightning.strike();

    std::vector<Sprite> front;
    lightning.emit(RenderLayer::front, context, front);
    // Blooms take a sprite per three points, glow and core one per point.
    std::size_t expected = 0;
    for (const Channel& channel : strike.channels) {
        const std::size_t last = channel.points.size() - 1;
        // (last + 2) / 3 rounds up, so a bloom covers a remainder too. A main channel of 256
        // segments gives 2 * 86 + 2 * 256 = 684 sprites, a branch of 64 gives 172.
        expected += 2 * ((last + 2) / 3) + 2 * last;
    }
    EXPECT_EQ(front.size(), expected);
    for (const Sprite& sprite : front) {
        ASSERT_EQ(sprite.params.x, SpriteShape::line);
        ASSERT_NEAR(length(sprite.axis), 1, 1e-5f);
        ASSERT_LE(sprite.color.w, 1);
    }
    EXPECT_EQ(front[0].params.y, 1.0f) << "outer bloom first";
    EXPECT_EQ(front[0].color, (Float4{0.55f, 0.55f, 1.0f, 0.09f * strike.brightness}));

    std::vector<Sprite> back;
    lightning.emit(RenderLayer::back, context, back);
    EXPECT_EQ(back.size(), 1u) << "only the veil: bolts have no glows";

    // As the flash dies down the faint branches drop out before the main channel.
    bool partlyLit = false;
    // The strike is looked up again on each pass, because the `run` at the bottom ages it and in
    // the end removes it.
    while (lightning.strike()) {
        const Strike& later = *lightning.strike();
        std::size_t lit = 0;
        for (const Channel& channel : later.channels) {
            const float a =
                channel.weight * later.brightness * lightning.flashLevel(later, channel.delay);
            // Channels at 0.01 or below are not drawn. A channel of weight 0.5 gets there while
            // one of weight 1 with the same delay is still at 0.02.
            if (a <= 0.01f) continue;
            const std::size_t last = channel.points.size() - 1;
            lit += 2 * ((last + 2) / 3) + 2 * last;
        }
        front.clear();
        back.clear();
        lightning.emit(RenderLayer::front, context, front);
        lightning.emit(RenderLayer::back, context, back);
        ASSERT_EQ(front.size(), lit) << "age " << later.age;
        ASSERT_EQ(back.size(), lightning.veilAlpha() > 0.003f ? 1u : 0u) << "age " << later.age;
        if (lit > 0 && lit < expected) partlyLit = true;
        run(lightning, context, 1.0f / 60);
    }
    EXPECT_TRUE(partlyLit);
}

TEST(LightningEffect, SameSeedSameStorm) {
    auto record = [] {
        WeatherContext context = makeLightningContext();
        LightningEffect lightning = stormy(LightningLevel::high);
        std::vector<Sprite> sprites;
        for (int i = 0; i < 60 * 60; ++i) {
            context.time += 1.0f / 60;
            lightning.update(1.0f / 60, context);
            // Every seventh step is sampled, which keeps the list smaller over 3600 steps; `emit`
            // appends, so the list covers the whole minute.
            if (i % 7 == 0) {
                lightning.emit(RenderLayer::back, context, sprites);
                lightning.emit(RenderLayer::front, context, sprites);
            }
        }
        return sprites;
    };
    const std::vector<Sprite> first = record();
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first, record());
}

} // namespace
} // namespace tessaly
