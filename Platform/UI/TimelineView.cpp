#include "Platform/UI/TimelineView.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

namespace {

struct TimelineState {
    std::shared_ptr<ScheduledWork> work = std::make_shared<ScheduledWork>();
    std::optional<double> start;
    bool cleanupAdded = false;
};

class TimelineDescription final : public ViewDescription {
public:
    TimelineDescription(TimelineSchedule schedule, std::function<AnyView(double)> content)
        : mSchedule(schedule), mContent(std::move(content)) {}

    void build(ViewNode& node) const override {
        auto& state = node.data<TimelineState>();
        MainLoop& loop = node.host().loop();
        const double date = loop.date();
        node.reconcile({mContent(date)});
        state.work->cancel();
        if (!state.cleanupAdded) {
            state.cleanupAdded = true;
            node.onRemove().push_back([work = state.work] { work->cancel(); });
        }
        if (mSchedule.paused || node.environment.isOffscreen || mSchedule.interval <= 0) {
            state.start.reset();
            return;
        }
        if (!state.start) state.start = date;
        const double origin = mSchedule.alignedToCalendar ? 0 : *state.start;
        // A date read a rounding error short of an entry counts as that entry, so the next one is
        // nearly an interval away: calendar dates near 1.7e9 s carry errors of ~1e-7 s, and a wait
        // of nearly nothing would keep the loop firing at the same instant. The tolerance stays
        // far below any interval, so a rebuild shortly before an entry never skips it.
        const double tolerance = std::min(1e-5, mSchedule.interval * 1e-3);
        const double next =
            origin + (std::floor((date - origin + tolerance) / mSchedule.interval) + 1) * mSchedule.interval;
        std::weak_ptr<ViewNode> weak = node.weak_from_this();
        *state.work = loop.after(next - date, [weak] {
            if (auto held = weak.lock()) held->setNeedsRebuild();
        });
    }

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        return node.childCount() ? node.child(0).measure(p) : Size{};
    }

private:
    TimelineSchedule mSchedule;
    std::function<AnyView(double)> mContent;
};

} // namespace

AnyView TimelineView(TimelineSchedule schedule, std::function<AnyView(double date)> content) {
    return AnyView(std::make_shared<TimelineDescription>(schedule, std::move(content)));
}

} // namespace tessaly::platform
