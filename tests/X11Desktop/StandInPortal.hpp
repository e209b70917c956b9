#pragma once

// A stand-in for the XDG desktop portal's settings on a bus of the test's own, served on a thread
// of its own: it takes the name org.freedesktop.portal.Desktop and answers the appearance's
// "color-scheme" late, never, with an error, or as an older portal without ReadOne does, and
// announces changes with SettingChanged. Header-only: the desktop tests and the unit tests of the
// colour-scheme preference use it.

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessaly::testing {

class StandInPortal {
public:
    struct Options {
        // The portal's number for the scheme: 1 dark, 2 light, 0 no preference.
        std::uint32_t scheme = 1;
        // Seconds before each answer; no value: the question is kept and never answered.
        std::optional<double> answerAfter = 0.0;
        // False: only Read, wrapped in one more variant, as portals before ReadOne have it.
        bool hasReadOne = true;
        // Answers with the portal's "not found" error instead of the value.
        bool fails = false;
    };

    StandInPortal(std::string address, Options options) : mOptions(options) {
        mThread = std::thread([this, address = std::move(address)] { run(address); });
        for (int i = 0; i < 500 && !mReady && !mFailed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~StandInPortal() {
        mStop = true;
        mThread.join();
    }
    StandInPortal(const StandInPortal&) = delete;
    StandInPortal& operator=(const StandInPortal&) = delete;

    // Whether it owns the portal's name on the bus.
    bool isReady() const { return mReady; }
    // The methods asked so far, in order ("ReadOne", "Read").
    std::vector<std::string> questions() const {
        std::lock_guard lock(mMutex);
        return mQuestions;
    }
    // How many questions it has answered.
    int answered() const { return mAnswered; }
    // Sets the scheme and announces it with SettingChanged.
    void change(std::uint32_t scheme) {
        std::lock_guard lock(mMutex);
        mOptions.scheme = scheme;
        mAnnouncements.push_back(scheme);
    }

private:
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* kNamespace = "org.freedesktop.appearance";
    static constexpr const char* kKey = "color-scheme";

    using Clock = std::chrono::steady_clock;
    struct Question {
        sd_bus_message* message;
        Clock::time_point due;
        bool wrapped; // Read's answer: a variant in a variant
    };

    static int asked(sd_bus_message* message, void* data, sd_bus_error*) {
        auto& self = *static_cast<StandInPortal*>(data);
        const std::string member = sd_bus_message_get_member(message);
        std::lock_guard lock(self.mMutex);
        self.mQuestions.push_back(member);
        const auto delay = self.mOptions.answerAfter;
        self.mPending.push_back({sd_bus_message_ref(message),
                                 delay ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                            std::chrono::duration<double>(*delay))
                                       : Clock::time_point::max(),
                                 member == "Read"});
        return 1;
    }

    void answer(sd_bus_message* question, bool wrapped, std::uint32_t scheme) {
        if (mOptions.fails) {
            sd_bus_reply_method_errorf(question, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return;
        }
        sd_bus_message* reply = nullptr;
        if (sd_bus_message_new_method_return(question, &reply) < 0) return;
        if (wrapped) {
            sd_bus_message_open_container(reply, 'v', "v");
            sd_bus_message_append(reply, "v", "u", scheme);
            sd_bus_message_close_container(reply);
        } else {
            sd_bus_message_append(reply, "v", "u", scheme);
        }
        sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
    }

    void run(const std::string& address) {
        static const sd_bus_vtable withReadOne[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ReadOne", "ss", "v", asked, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Read", "ss", "v", asked, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable readOnly[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Read", "ss", "v", asked, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_start(bus) < 0 ||
            sd_bus_add_object_vtable(bus, nullptr, kPath, kInterface, mOptions.hasReadOne ? withReadOne : readOnly,
                                     this) < 0 ||
            sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0) {
            mFailed = true;
            sd_bus_flush_close_unref(bus);
            return;
        }
        mReady = true;
        while (!mStop) {
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            {
                std::lock_guard lock(mMutex);
                const auto now = Clock::now();
                for (auto it = mPending.begin(); it != mPending.end();) {
                    if (it->due > now) {
                        ++it;
                        continue;
                    }
                    answer(it->message, it->wrapped, mOptions.scheme);
                    ++mAnswered;
                    sd_bus_message_unref(it->message);
                    it = mPending.erase(it);
                }
                for (const auto scheme : mAnnouncements)
                    sd_bus_emit_signal(bus, kPath, kInterface, "SettingChanged", "ssv", kNamespace, kKey, "u", scheme);
                mAnnouncements.clear();
            }
            sd_bus_flush(bus);
            sd_bus_wait(bus, 10'000);
        }
        for (auto& question : mPending) sd_bus_message_unref(question.message);
        sd_bus_flush_close_unref(bus);
    }

    Options mOptions;
    std::thread mThread;
    std::atomic<bool> mReady{false}, mFailed{false}, mStop{false};
    std::atomic<int> mAnswered{0};
    mutable std::mutex mMutex;
    std::vector<std::string> mQuestions;
    std::vector<Question> mPending;
    std::vector<std::uint32_t> mAnnouncements;
};

} // namespace tessaly::testing
