#include "platform/qt/alert_dialog.h"
#include "platform/qt/qt_alert_presenter.h"
#include "platform/qt/qt_application.h"
#include "tests/support_qt/alert_driver.h"
#include "tests/support_qt/qt_test_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <chrono>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::alert_driver;
using testing::click;

alert message_alert(const std::string& text) {
    alert request;
    request.message = text;
    request.informative_text = "informative " + text;
    return request;
}

class QtMainLoop : public testing::QtLoopTest {
protected:
    std::shared_ptr<qt_alert_presenter> shared_alerts = std::make_shared<qt_alert_presenter>();
    qt_alert_presenter& alerts = *shared_alerts;
    std::vector<std::string> events;  // main thread only
};

TEST_F(QtMainLoop, ServesTasksDescriptorsAndTimersInOrderInsideTheToolkitLoop) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    queue.async([&] {
        events.push_back("task 1");
        // Watched while the loop runs already.
        queue.watch_fd(pipe_fds[0], [&] {
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(pipe_fds[0], &byte, 1);
            events.push_back("descriptor");
            queue.async_after(30ms, [&] {
                events.push_back("timer");
                queue.quit(6);
            });
        });
    });
    queue.async([&] {
        events.push_back("task 2");
        QTimer::singleShot(0, [&] {
            events.push_back("toolkit event");
            [[maybe_unused]] const ssize_t written = ::write(pipe_fds[1], "x", 1);
        });
    });
    EXPECT_EQ(loop.run(), 6);
    EXPECT_EQ(events, (std::vector<std::string>{"task 1", "task 2", "toolkit event", "descriptor", "timer"}));
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST_F(QtMainLoop, AQuitAskedBeforeTheLoopStartsEndsItAtOnce) {
    queue.quit(3);
    EXPECT_EQ(loop.run(), 3);
}

TEST_F(QtMainLoop, TwoAlertsQueuedFromAWorkerShowOneAfterTheOtherWithoutHoldingTheQueue) {
    std::atomic<bool> first_shown{false};
    std::atomic<bool> second_queued{false};
    alert_driver driver([&](alert_dialog& dialog) {
        const std::string message = dialog.message->text().toStdString();
        if (message == "first") {
            first_shown = true;
            if (!second_queued) return false;  // keep it open until the second waits behind it
        }
        events.push_back("answer " + message);
        click(dialog, 0);
        return true;
    });
    auto show = [&](const std::string& name) {
        queue.async([&, name] {
            events.push_back("show " + name);
            alerts.show(message_alert(name), [&, name](const alert_response& response) {
                events.push_back("answered " + name + " " + std::to_string(response.code));
                if (name == "second") queue.quit(0);
            });
        });
    };
    std::thread worker([&] {
        show("first");
        while (!first_shown) std::this_thread::sleep_for(1ms);
        show("second");
        // The first alert is still up: the queue serves this task all the same.
        queue.sync([&] { events.push_back("task while first is up"); });
        second_queued = true;
    });
    EXPECT_EQ(loop.run(), 0);
    worker.join();
    EXPECT_EQ(events, (std::vector<std::string>{"show first", "show second", "task while first is up", "answer first",
                                                "answered first 1000", "answer second", "answered second 1000"}));
    EXPECT_EQ(driver.most_shown_at_once(), 1);
}

TEST_F(QtMainLoop, AWorkerWaitingForAnAnswerIsReleasedOnlyByItWhileOtherWorkAndDueTimersAreServed) {
    std::atomic<bool> answered{false};
    std::atomic<bool> synced{false};
    bool timer_ran = false;
    bool still_waiting_when_answered = false;
    std::thread other;
    int polls = 0;
    alert_driver driver([&](alert_dialog& dialog) {
        if (!other.joinable()) {
            other = std::thread([&] {
                queue.async_after(0ms, [&] { timer_ran = true; });
                queue.sync([] {});
                synced = true;
            });
            return false;
        }
        if (!(timer_ran && synced) && ++polls < 2000) return false;  // a held queue: give up after 10 s
        still_waiting_when_answered = !answered;
        click(dialog, 1);
        return true;
    });
    alert_response answer;
    std::thread worker([&] {
        alert request = message_alert("held");
        request.buttons = {"OK", "Cancel"};
        answer = wait_for_answer(shared_alerts, queue, request);
        answered = true;
        queue.quit(0);
    });
    EXPECT_EQ(loop.run(), 0);
    worker.join();
    other.join();
    EXPECT_TRUE(timer_ran);
    EXPECT_TRUE(synced);
    EXPECT_TRUE(still_waiting_when_answered);
    EXPECT_EQ(answer.code, alert_first_button + 1);
}

TEST_F(QtMainLoop, ClosingTheQueueReleasesAWorkerWaitingForAnAnswerAndALateAnswerChangesNothing) {
    std::atomic<bool> returned{false};
    bool released_while_up = false;
    alert_response answer{alert_first_button, "unset"};
    alert_driver driver([&](alert_dialog& dialog) {
        queue.close();
        for (int i = 0; i < 10'000 && !returned; ++i) std::this_thread::sleep_for(1ms);
        released_while_up = returned && dialog.isVisible();
        click(dialog, 0);  // the user answers after all
        queue.quit(0);
        return true;
    });
    std::thread worker([&] {
        answer = wait_for_answer(shared_alerts, queue, message_alert("up"));
        returned = true;
    });
    EXPECT_EQ(loop.run(), 0);
    worker.join();
    EXPECT_TRUE(released_while_up);
    EXPECT_EQ(answer.code, alert_no_answer);
    EXPECT_EQ(answer.field_text, "");
    EXPECT_EQ(alerts.shown(), nullptr);
}

TEST_F(QtMainLoop, AnOrderlyEndInsideATaskServesTheWorkersItJoins) {
    // Quit from a menu action ends the agent inside the toolkit's loop: the
    // threads it joins may wait on the main thread themselves.
    bool joined_in_time = false;
    queue.async([&] {
        std::atomic<bool> stopped{false};
        std::thread worker([&] {
            queue.sync([&] { events.push_back("worker's last task"); });
            stopped = true;
        });
        joined_in_time = queue.serve_until([&] { return stopped.load(); }, 20s);
        worker.join();
        events.push_back("joined");
        queue.quit(0);
    });
    EXPECT_EQ(loop.run(), 0);
    EXPECT_TRUE(joined_in_time);
    EXPECT_EQ(events, (std::vector<std::string>{"worker's last task", "joined"}));
}

TEST_F(QtMainLoop, AnAlertAskedFromAWorkerRunsOnTheMainThreadAndAnswersTheWorker) {
    alert_driver driver([&](alert_dialog& dialog) {
        QTest::keyClicks(dialog.field, "42");
        click(dialog, 0);
        return true;
    });
    alert_response answer;
    std::thread worker([&] {
        alert request = message_alert("from a worker");
        request.field = alert::text_field{};
        answer = wait_for_answer(shared_alerts, queue, request);
        queue.quit(0);
    });
    EXPECT_EQ(loop.run(), 0);
    worker.join();
    EXPECT_EQ(answer.code, alert_first_button);
    EXPECT_EQ(answer.field_text, "42");
    EXPECT_EQ(driver.messages_seen(), std::vector<std::string>{"from a worker"});

    queue.close();
    EXPECT_EQ(std::async(std::launch::async, [&] { return wait_for_answer(shared_alerts, queue, message_alert("late")).code; })
                  .get(),
              alert_no_answer);
}

TEST_F(QtMainLoop, ATerminationWhileAnAlertIsUpEndsTheLoopAndTheAlertsEndWithTheirPresenter) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    queue.watch_fd(pipe_fds[0], [&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(pipe_fds[0], &byte, 1);
        queue.quit(4);
    });
    alert_driver driver([&](alert_dialog&) {
        [[maybe_unused]] const ssize_t written = ::write(pipe_fds[1], "t", 1);  // as SIGTERM arrives
        return true;
    });
    std::vector<int> codes;
    auto presenter = std::make_unique<qt_alert_presenter>();
    for (const char* name : {"open", "queued behind"}) {
        presenter->show(message_alert(name), [&](const alert_response& answer) { codes.push_back(answer.code); });
    }
    EXPECT_EQ(loop.run(), 4);
    EXPECT_TRUE(codes.empty());  // nobody answered
    presenter.reset();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(dynamic_cast<alert_dialog*>(widget) && widget->isVisible());
    }
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST(ToolkitPlatform, OffscreenOnlyWhenNothingNamesAPlatformAndNoDisplayAnswers) {
    EXPECT_EQ(choose_toolkit_platform("", false), "offscreen");
    EXPECT_EQ(choose_toolkit_platform("", true), "");
    EXPECT_EQ(choose_toolkit_platform("offscreen", false), "");
    EXPECT_EQ(choose_toolkit_platform("xcb", true), "");
    // A Wayland session: through Xwayland while it answers; a named platform still wins.
    EXPECT_EQ(choose_toolkit_platform("", true, true), "xcb");
    EXPECT_EQ(choose_toolkit_platform("", false, true), "offscreen");
    EXPECT_EQ(choose_toolkit_platform("wayland", true, true), "");
}

TEST(QtApplicationObject, OnlyOneMayExist) {
    main_queue queue;
    queue.bind_to_current_thread();
    EXPECT_THROW(qt_application{queue}, std::logic_error);
}

}  // namespace
}  // namespace platform
