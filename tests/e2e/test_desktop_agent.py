"""The agent as the user sees it, under Xvfb with trayer as the tray host.

Through tests/qt_probes/kes_ui_bridge_probe (the agent's own bridge, status
menu and controller): the drawn menu equals the model's rendering, the open
menu and the offline-time, focus and troubleshooting windows and the About
panel are in the screenshots, as is the alert that a debug log was sent,
under the application's icon. With the real agent: its image is in the tray,
a click opens the menu ("Start at Login", off, drawn with an empty check
box), Help chosen with Shift held opens the troubleshooting window (wholly on
the screen with its buttons even when the data folder's path is 180
characters long), and SIGTERM ends it in order with its records in an upload
file (python's gzip and csv read them); after 200 focus changes the X server has
nothing piled up for any of its connections (`ss -xp`). With the service
stand-in slow to answer the block list, a focus session chosen in the real
menu leaves the menu free to open again at once, gdb finds no libcurl frame
on the main thread and SIGTERM still ends the agent at once; a session the
service refuses is told in an alert, and while it is up the tray's menu opens
and what is chosen there runs. Without a display it runs, records
nothing and ends on SIGTERM with exit code 0. Screenshots are kept in the
build's test-artifacts folder."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

from agent_harness import PROMPT_END_SECONDS, AgentTestCase
from bundle_tree import bundle_program, trusting_bundle
from scanner_x11 import AGENT, BUILD_DIR, Desktop, read_rows
from standin_client import StandinProcess
from test_desktop_tray import ARTIFACTS, Probe, colours
from failure_report import ExplainingRunner

PROBE = os.path.join(BUILD_DIR, "tests", "kes_ui_bridge_probe")
RESOURCES = os.path.join(BUILD_DIR, "Kestrel.app", "Contents", "Resources")
KESTREL_RUST = "#D9622B"  # the normal status image's disc
ALERT_RED = "#C62828"     # the alert image's: a service that cannot be reached is a status error
MENU_HIGHLIGHT = "#308CC6"  # the highlighted menu entry


def screenshot(desktop, name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    path = os.path.join(ARTIFACTS, name)
    desktop.run(["import", "-window", "root", path])
    return path


def crop(image, box, name):
    """Keeps the part of a screenshot that shows one window, as its own artifact."""
    x, y, width, height = box
    path = os.path.join(ARTIFACTS, name)
    subprocess.run(["convert", image, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path],
                   check=True, timeout=30)
    return path


def drawn(image, box):
    """Text, frames and controls: many shades, none taking the whole window."""
    counts = colours(image, box)
    return len(counts) > 8 and max(counts.values()) < 0.97 * box[2] * box[3]


def keep_drawn(desktop, name, box, content=None):
    """Waits until `content` (else `box`) of the screen is drawn, then keeps the
    screen as "screen_" + name and `box` alone as `name`; returns the latter's path."""
    desktop.wait_until(lambda: drawn(screenshot(desktop, "screen_" + name), content or box), timeout=20)
    return crop(os.path.join(ARTIFACTS, "screen_" + name), box, name)


def pixels_of(image, box, colour):
    """The (x, y) screen points of `colour` inside box."""
    x0, y0, width, height = box
    text = subprocess.run(["convert", image, "-crop", f"{width}x{height}+{x0}+{y0}", "+repage", "txt:-"],
                          capture_output=True, text=True, timeout=60, check=True).stdout
    found = []
    for line in text.splitlines()[1:]:
        place, _, rest = line.partition(":")
        if colour.lower() in rest.lower():
            px, py = (int(v) for v in place.split(","))
            found.append((x0 + px, y0 + py))
    return found


TRAY_BOX = [0, 0, 1024, 32]  # trayer's strip at the top; it widens as icons dock
DEMO_KEY = "AK-demo-7f3c9e21b8d44a0f9c5e"


def tray_icon_point(desktop):
    """The middle of the agent's image in the tray, once it is drawn."""
    points = []

    def icon_in_tray():
        shot = screenshot(desktop, "real_agent_tray.png")
        points[:] = pixels_of(shot, TRAY_BOX, KESTREL_RUST) or pixels_of(shot, TRAY_BOX, ALERT_RED)
        return len(points) > 40
    desktop.wait_until(icon_in_tray, timeout=30)
    return sum(p[0] for p in points) // len(points), sum(p[1] for p in points) // len(points)


def below_the_icon(point):
    x, y = point
    return [max(0, x - 260), y + 12, 260 + 40, 300]


def click_until_the_menu_is_drawn(desktop, point, name, closed=None):
    """Clicks the tray image and waits until its menu is drawn beneath it;
    answers the seconds from the click until a screenshot showed it.
    `closed`: the colours beneath the image with no menu open, when known."""
    box = below_the_icon(point)
    before = closed or colours(screenshot(desktop, "before_" + name), box)
    clicked = time.monotonic()
    desktop.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"])
    after = {}

    def menu_drawn():
        after.clear()
        after.update(colours(screenshot(desktop, name), box))
        return after != before and len(after) > 4
    desktop.wait_until(menu_drawn, timeout=60)
    return time.monotonic() - clicked


def end_in_order(case, agent, situation):
    """SIGTERM; the agent must end with exit code 0. Answers (and prints) the seconds it took."""
    started = time.monotonic()
    agent.send_signal(signal.SIGTERM)
    code = agent.wait(timeout=30)
    seconds = time.monotonic() - started
    print("\n[ figures ] SIGTERM to exit %s: %.2f s" % (situation, seconds), file=sys.stderr)
    case.assertEqual(code, 0)
    return seconds


def main_thread_backtrace(pid):
    """gdb's backtrace of the process's main thread (thread 1)."""
    return subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread 1", "-ex", "bt"],
                          capture_output=True, text=True, timeout=120).stdout


def x_connection_queues(agent_pid, server_pid):
    """For each of the agent's connections to the X server, the bytes the
    server has sent that the agent has not read yet: (agent's Recv-Q,
    server's Send-Q), as `ss -xp` shows them."""
    listing = subprocess.run(["ss", "-xpn"], capture_output=True, text=True, timeout=30, check=True).stdout
    sockets = {}
    for line in listing.splitlines()[1:]:
        fields = line.split()
        pid = re.search(r"pid=(\d+)", line)
        if len(fields) < 8 or not pid:
            continue
        sockets[fields[5]] = {"pid": int(pid.group(1)), "recv": int(fields[2]), "send": int(fields[3]),
                              "peer": fields[7]}
    queues = []
    for own in sockets.values():
        server_end = sockets.get(own["peer"])
        if own["pid"] == agent_pid and server_end and server_end["pid"] == server_pid:
            queues.append((own["recv"], server_end["send"]))
    return queues


def menu_layout_problems(items, top=True):
    """What breaks the menu's layout rule: a leading separator, or two in a row."""
    problems = []
    previous_separator = True  # nothing before the first entry
    for item in items:
        if item["separator"] and previous_separator:
            problems.append("separator at the start" if item is items[0] else "two separators in a row")
        previous_separator = item["separator"]
        problems += menu_layout_problems(item.get("children", []), False)
    return problems


class BridgeProbe(Probe):
    """A probe of the agent's windows (by default the UI bridge's); answers as
    the desktop probe does."""

    def __init__(self, start, program=PROBE):
        self.process = start([program, "--resources", RESOURCES], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.pending = b""
        assert self.read().get("ready")


class WindowsOnTheDisplay(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(window_manager=False)
        self.addCleanup(self.desktop.close)
        self.desktop.start_tray_host()
        self.probe = BridgeProbe(self.desktop.start)
        self.addCleanup(self.probe.close_pipes)

    def wait_for_the_item(self):
        state = {}
        self.desktop.wait_until(lambda: (state.update(self.probe.ask("state")) or
                                         (state["tray_available"] and state["geometry"][2] > 0)), timeout=20)
        return state

    def test_the_menu_is_drawn_as_the_model_renders_it_and_the_windows_show(self):
        state = self.wait_for_the_item()
        self.assertEqual(state["platform"], "xcb")

        def icon_drawn():
            state.update(self.probe.ask("state"))
            return colours(screenshot(self.desktop, "agent_tray_icon.png"), state["geometry"]).get(KESTREL_RUST, 0) > 40
        self.desktop.wait_until(icon_drawn, timeout=20)

        menu = self.probe.ask("menu")
        self.assertEqual(menu["drawn"], menu["rendered"])
        self.assertEqual(menu_layout_problems(menu["drawn"]), [])
        titles = [item.get("text") for item in menu["drawn"] if not item["separator"]]
        self.assertIn("Goals & Alerts...", titles)
        self.assertEqual(titles[-1], "Quit Kestrel")

        opened = self.probe.ask("open-menu")
        self.assertTrue(opened["menu_visible"])
        shot = screenshot(self.desktop, "agent_status_menu.png")
        self.assertGreater(len(colours(shot, opened["menu_geometry"])), 2)
        crop(shot, opened["menu_geometry"], "agent_status_menu_only.png")
        self.probe.ask("hide")

        for command, name in (("show offline", "offline_time_window.png"), ("show focus", "focus_window.png"),
                              ("show troubleshooting", "troubleshooting_window.png"),
                              ("show about", "about_panel.png")):
            with self.subTest(window=command):
                shown = self.probe.ask(command)
                self.assertTrue(shown["visible"])
                keep_drawn(self.desktop, name, shown["geometry"])
                self.probe.ask("hide")

        self.assertTrue(self.probe.ask("send debug log")["sending"])
        alert = {}
        self.desktop.wait_until(lambda: alert.update(self.probe.ask("alert")) or alert["visible"], timeout=20)
        self.assertEqual((alert["message"], alert["informative"]),
                         ("Kestrel Message", "Debug log was successfully received by the server."))
        keep_drawn(self.desktop, "debug_log_sent_alert.png", alert["geometry"])
        # Good news shows the application's rust disc, not a warning sign.
        screen = os.path.join(ARTIFACTS, "screen_debug_log_sent_alert.png")
        self.assertGreater(colours(screen, alert["icon_geometry"]).get(KESTREL_RUST, 0), 40)
        self.assertEqual(self.probe.quit(), 0)


def desktop_with_tray(case):
    """Xvfb, openbox and trayer for a test case, ended with it."""
    desktop = Desktop(window_manager=True)
    case.addCleanup(desktop.close)
    desktop.start_tray_host()
    return desktop


def sign_in_there(desktop, host, **settings):
    """The agent's settings: signed in at `host` (no setup popover) and shown
    the Automation explanation before, so no window of the agent's own takes
    the focus; the pusher and the puller wait an hour."""
    desktop.write_settings(dict({"url": host, "api_url": host, "account_key": DEMO_KEY, "first_time_running": False,
                                 "scan_interval": 1, "push_initial_interval": 3600, "pull_initial_interval": 3600},
                                **settings))
    desktop.mark_automation_explained()


class RealAgentUnderXvfb(unittest.TestCase):
    def setUp(self):
        self.desktop = desktop_with_tray(self)
        sign_in_there(self.desktop, "127.0.0.1:9")

    def test_its_image_is_in_the_tray_a_click_opens_the_menu_and_sigterm_ends_it_in_order(self):
        window = self.desktop.xterm("alpha window")
        self.desktop.focus(window, True)
        agent = self.desktop.start([AGENT])
        click_until_the_menu_is_drawn(self.desktop, tray_icon_point(self.desktop), "real_agent_menu.png")
        self.desktop.run(["xdotool", "key", "Escape"])

        time.sleep(2.5)  # a few passes of the scanner
        self.assertLess(end_in_order(self, agent, "under Xvfb"), 5.0)
        rows = read_rows(self.desktop.activities_dir())
        self.assertTrue(rows)
        self.assertTrue(all(len(row) == 12 for row in rows), rows)
        self.assertIn("alpha window", [row[3] for row in rows])


    def test_after_200_focus_changes_the_x_server_has_nothing_piled_up_for_the_agent(self):
        windows = [self.desktop.xterm("alpha window"), self.desktop.xterm("beta window")]
        self.desktop.focus(windows[0], True)
        agent = self.desktop.start([AGENT])
        tray_icon_point(self.desktop)  # the agent is up, its permission checked
        samples = []
        for change in range(1, 201):
            self.desktop.run(["xdotool", "windowactivate", "--sync", windows[change % 2]])
            if change % 50 == 0:
                time.sleep(1.5)  # a few of the scanner's passes
                samples.append(x_connection_queues(agent.pid, self.desktop.server.pid))
        print("\n[ figures ] X connections of the agent, after 50/100/150/200 focus changes, "
              "(agent's Recv-Q, server's Send-Q) in bytes: %s" % samples, file=sys.stderr)
        agent.send_signal(signal.SIGTERM)
        self.assertEqual(agent.wait(timeout=30), 0)
        self.assertTrue(all(samples), "ss found the agent's connections to the X server")
        for sample in samples:
            for received, sent in sample:
                self.assertLess(max(received, sent), 16 * 1024, samples)

    def test_start_at_login_when_off_is_drawn_with_an_empty_check_box(self):
        sign_in_there(self.desktop, "127.0.0.1:9", debug_log_level=0xFFFF)  # the loop's passes are logged
        self.desktop.write_user_defaults({"com.kestrel.Kestrel.HasShownMojaveAutomationAlertBefore": True,
                                          "com.kestrel.Kestrel.HasShownNoTrayMessageBefore": True,
                                          "LaunchedAtLogin": False})
        window = self.desktop.xterm("alpha window")
        self.desktop.focus(window, True)
        agent = self.desktop.start([AGENT])
        point = tray_icon_point(self.desktop)
        # A menu rebuilt while it is open loses its open submenu.
        self.desktop.wait_until(lambda: self.desktop.debug_log().count("[ui:event_handler]after sleep") >= 2,
                                timeout=30)
        before = set(self.desktop.run(["xdotool", "search", "--onlyvisible", "--class", "Kestrel"]).stdout.split())
        click_until_the_menu_is_drawn(self.desktop, point, "start_at_login_menu.png")
        for _ in range(7):  # down to Preferences, and into its submenu
            self.desktop.run(["xdotool", "key", "Down"])
        self.desktop.run(["xdotool", "key", "Right"])
        popups = []

        def submenu_open():
            shown = set(self.desktop.run(["xdotool", "search", "--onlyvisible", "--class", "Kestrel"]).stdout.split())
            popups[:] = sorted(window_box(self.desktop, w) for w in shown - before)
            return len(popups) == 2
        self.desktop.wait_until(submenu_open, timeout=30)
        submenu = popups[0]  # it opens to the left of the menu
        x, y, width, height = submenu
        keep_drawn(self.desktop, "start_at_login_off_menu.png", [x, 0, 1024 - x, y + height + 8], content=submenu)
        screen = os.path.join(ARTIFACTS, "screen_start_at_login_off_menu.png")
        # Four rows, "Start at Login" the last: its check box column holds a
        # drawn box, the row above (a plain entry) nothing.
        row = height // 4

        def marks(index):
            """Pixels of the row's check box column that differ from its background."""
            counts = colours(screen, [x + 4, y + index * row + 3, 24, row - 6])
            return sum(counts.values()) - max(counts.values())
        self.desktop.run(["xdotool", "key", "Escape", "Escape"])
        self.assertEqual(marks(2), 0)
        self.assertGreater(marks(3), 20)
        end_in_order(self, agent, "after the menu")

    def open_troubleshooting(self, name, **agent_env):
        """The real agent, Help chosen in its menu with Shift held: answers the
        agent, the troubleshooting window and its box once its rows are filled;
        `name`.png is its screenshot."""
        window = self.desktop.xterm("alpha window")
        self.desktop.focus(window, True)
        agent = self.desktop.start([AGENT], env=self.desktop.env(**agent_env))
        click_until_the_menu_is_drawn(self.desktop, tray_icon_point(self.desktop), name + "_menu.png")
        self.desktop.run(["xdotool", "key", "Down", "keydown", "shift", "key", "Return"])  # "Help..."
        found = []

        def shown():
            found[:] = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name",
                                         "^Kestrel Troubleshooting$"]).stdout.split()
            return bool(found)
        try:
            self.desktop.wait_until(shown, timeout=30)
        finally:
            self.desktop.run(["xdotool", "keyup", "shift"])
        # The window opens empty; the UI loop's next pass (every half second)
        # fills its rows, and the window widens to the path, up to a bound.
        # Settled means the "Debug log:" row (the second) holds text and the
        # window kept its place and size since the last look.
        first = window_box(self.desktop, found[0])
        seen = []

        def filled_and_settled():
            box = window_box(self.desktop, found[0])
            x, y, width, _ = box
            image = screenshot(self.desktop, "screen_" + name + ".png")
            path_row = [x + 110, y + 30, width - 110, 16]
            seen.append((box, len(colours(image, path_row))))
            return len(seen) > 1 and seen[-1] == seen[-2] and seen[-1][1] > 2
        self.desktop.wait_until(filled_and_settled, timeout=20, what="the path in the troubleshooting window")
        box = seen[-1][0]
        x, y, width, height = box
        print("\n[ figures ] the troubleshooting window (%s): %dx%d at %d,%d on opening, %dx%d at %d,%d with its rows "
              "filled" % (name, first[2], first[3], first[0], first[1], width, height, x, y), file=sys.stderr)
        self.assertTrue(x >= 0 and y >= 0 and x + width <= 1024 and y + height <= 768, box)
        self.assertGreaterEqual(width, first[2])
        keep_drawn(self.desktop, name + ".png", box)
        return agent, found[0], box

    def test_help_chosen_with_shift_held_opens_troubleshooting_with_the_whole_debug_log_path(self):
        agent, _, _ = self.open_troubleshooting("troubleshooting_window_agent")
        end_in_order(self, agent, "with the troubleshooting window open")

    def test_with_a_data_folder_deep_down_troubleshooting_stays_on_the_screen_with_its_buttons(self):
        log_tail = os.path.join("KestrelData", "log", "debug_log.txt")
        data_home = nested_folder(self.desktop.home, 180 - len(os.sep + log_tail))
        # The desktop's settings, debug log and failure report follow the data folder there.
        self.desktop.data_dir = lambda: os.path.join(data_home, "KestrelData")
        sign_in_there(self.desktop, "127.0.0.1:9")
        agent, window, box = self.open_troubleshooting("troubleshooting_window_long_path", XDG_DATA_HOME=data_home)
        log_path = os.path.join(data_home, log_tail)
        self.assertEqual(len(log_path), 180)
        self.assertTrue(os.path.isfile(log_path), log_path)
        # The buttons close the focus chain in the order they were made; the row
        # reads [Reset Configuration...] ... [Open Log Folder] [Send Debug Log].
        send, open_folder, reset = self.last_controls(window, box, 3, "troubleshooting_long_path_focus")
        print("\n[ figures ] its buttons: Reset %s, Open Log Folder %s, Send Debug Log %s" % (reset, open_folder, send),
              file=sys.stderr)
        for button in (open_folder, send):
            self.assertTrue(inside(button, box), (button, box))
        self.assertTrue(reset[0] < open_folder[0] < send[0], (reset, open_folder, send))
        end_in_order(self, agent, "with the troubleshooting window open on a long path")

    def last_controls(self, window, box, count, name):
        """Where the last `count` controls of the window's focus chain are on
        the screen, in the chain's order, seen by the focus each draws: Shift+Tab
        from the first control takes the focus backwards round to them."""
        x, y, width, height = box
        bottom = [x, y + height - 60, width, 60]
        self.desktop.run(["xdotool", "windowactivate", "--sync", window])
        shots = [screenshot(self.desktop, "%s_0.png" % name)]
        for step in range(1, count + 1):
            self.desktop.run(["xdotool", "key", "shift+Tab"])
            shot = "%s_%d.png" % (name, step)
            self.desktop.wait_until(lambda: changed_box(shots[-1], screenshot(self.desktop, shot), bottom),
                                    timeout=10, what="the focus to move")
            shots.append(os.path.join(ARTIFACTS, shot))
        return [changed_box(shots[0], shot, bottom) for shot in reversed(shots[1:])]


class RealAgentWithASlowService(unittest.TestCase):
    """The real agent, signed in at the stand-in; the puller and pusher are
    quiet, so every block-list request comes from the focus session."""

    def setUp(self):
        self.desktop = desktop_with_tray(self)
        self.service = StandinProcess(os.path.join(self.desktop.home, "standin"))
        self.addCleanup(self.service.stop)
        sign_in_there(self.desktop, self.service.host, debug_log_level=0xFFFF)
        self.agent_program = bundle_program(trusting_bundle(self.desktop.home, self.service.ca_cert))

    def start_agent(self):
        window = self.desktop.xterm("alpha window")
        self.desktop.focus(window, True)
        agent = self.desktop.start([self.agent_program])
        point = tray_icon_point(self.desktop)
        # The UI thread's first passes set the menu up; a menu rebuilt while
        # it is open loses its highlight and its open submenu.
        self.desktop.wait_until(lambda: self.desktop.debug_log().count("[ui:event_handler]after sleep") >= 2,
                                timeout=30)
        return agent, point

    def choose_a_15_minute_session(self, point, name):
        """Through the real menu, by keyboard: down to Start Stillzone (its
        row 118 px below the tray image on this screen shows the highlight),
        into its submenu, its first entry. Answers the colours beneath the
        tray image before the menu opened."""
        x, y = point
        closed = colours(screenshot(self.desktop, name + "_closed.png"), below_the_icon(point))
        click_until_the_menu_is_drawn(self.desktop, point, name + "_menu.png", closed)
        row = [x - 150, y + 112, 120, 12]
        for _ in range(12):
            self.desktop.run(["xdotool", "key", "Down"])
            if colours(screenshot(self.desktop, name + "_row.png"), row).get(MENU_HIGHLIGHT, 0) > 200:
                break
        else:
            self.fail("Start Stillzone was never highlighted")
        self.desktop.run(["xdotool", "key", "Right"])
        # The submenu opens to the left of the menu, level with its entry.
        submenu = [x - 300, y + 107, 140, 130]
        keep_drawn(self.desktop, name + "_submenu.png", [x - 340, 0, 340 + 13, 280], content=submenu)
        self.desktop.run(["xdotool", "key", "Return"])
        return closed

    def focus_requests(self):
        return [r for r in self.service.client.requests("/api/block_list") if ["focus", "true"] in r["fields"]]

    def test_the_menu_stays_free_while_the_service_takes_20_seconds_and_sigterm_still_ends_it(self):
        self.service.client.script("/api/block_list", {"delay": 20}, None)
        agent, point = self.start_agent()
        closed = self.choose_a_15_minute_session(point, "slow_focus")
        chosen = time.monotonic()
        reopened = click_until_the_menu_is_drawn(self.desktop, point, "slow_focus_menu_again.png", closed)
        since_chosen = time.monotonic() - chosen
        backtrace = main_thread_backtrace(agent.pid)
        frames = [line for line in backtrace.splitlines() if re.match(r"#\d+ ", line)]
        frames = [frame for index, frame in enumerate(frames) if frame not in frames[:index]]
        print("\n[ figures ] the block list 20 s slow: the menu open again %.2f s after the choice "
              "(%.2f s after the click); the main thread: %s" % (since_chosen, reopened, " | ".join(frames[:6])),
              file=sys.stderr)
        self.assertLess(since_chosen, 10.0, "the menu waited for the service")
        self.assertTrue(frames, backtrace)
        self.assertNotIn("curl", backtrace.lower())
        self.desktop.run(["xdotool", "key", "Escape"])

        self.assertLess(end_in_order(self, agent, "with the focus request pending"), PROMPT_END_SECONDS)
        log = "\n".join(self.desktop.debug_log())
        self.assertIn("[ui:on_get_focused] get focused for minutes: 15", log)
        self.assertNotIn("A request on the thread that draws the user interface", log)

    def test_a_session_the_service_refuses_is_told_in_an_alert_that_leaves_the_menu_free(self):
        self.service.client.script("/api/block_list", {"status": 500}, 1)
        agent, point = self.start_agent()
        closed = self.choose_a_15_minute_session(point, "refused_focus")
        found = []

        def alert_shown():
            found[:] = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "^Kestrel$"]).stdout.split()
            return bool(found)
        self.desktop.wait_until(alert_shown, timeout=30)
        box = window_box(self.desktop, found[0])
        keep_drawn(self.desktop, "refused_focus_alert.png", box)
        self.assertEqual(len(self.focus_requests()), 1)

        # The user was elsewhere when the alert came: the menu opens above it,
        # and what is chosen there runs before the alert is answered.
        try:
            opened = click_until_the_menu_is_drawn(self.desktop, point, "refused_focus_menu_over_alert.png", closed)
        except RuntimeError:
            self.fail("the tray menu did not open while the alert was shown")
        print("\n[ figures ] alert shown: %.2f s from the click on the tray image to its menu drawn" % opened,
              file=sys.stderr)
        self.desktop.run(["xdotool", "key", "Down", "Return"])  # the first entry: Help...
        self.desktop.wait_until(lambda: "User Action] Open Help Window." in "\n".join(self.desktop.debug_log()),
                                timeout=20)
        self.assertTrue(alert_shown(), "the alert is still up")
        self.desktop.run(["xdotool", "windowactivate", "--sync", found[0], "key", "Return"])
        self.desktop.wait_until(lambda: self.desktop.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Kestrel$"]).returncode != 0, timeout=20)
        agent.send_signal(signal.SIGTERM)
        self.assertEqual(agent.wait(timeout=30), 0)
        log = "\n".join(self.desktop.debug_log())
        self.assertIn("[ui:on_get_focused] Unable to pull blocked list to enable Stillzone.", log)


def nested_folder(root, length):
    """A path under root, `length` characters long, of folders nested in each other."""
    names = "/".join("nested-folder-%02d" % depth for depth in range(1, 100))
    below = names[:length - len(root) - 1].rstrip("/")
    return os.path.join(root, below + "x" * (length - len(root) - 1 - len(below)))


def changed_box(before, after, box):
    """Where two screenshots differ inside box, as [x, y, width, height] on the screen; None where they do not."""
    x, y, width, height = box
    geometry = subprocess.run(["convert", before, after, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                               "-compose", "difference", "-composite", "-threshold", "0", "-format", "%@", "info:"],
                              capture_output=True, text=True, timeout=30, check=True).stdout
    dw, dh, dx, dy = (int(v) for v in re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", geometry).groups())
    return [x + dx, y + dy, dw, dh] if dw and dh else None


def inside(inner, outer):
    x, y, width, height = inner
    ox, oy, owidth, oheight = outer
    return ox <= x and oy <= y and x + width <= ox + owidth and y + height <= oy + oheight


def window_box(desktop, window):
    """The window's place and size on the screen, as the X server has it."""
    info = {}
    for line in desktop.run(["xwininfo", "-id", window]).stdout.splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    return [int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
            int(info["Width"]), int(info["Height"])]


class NoDisplay(AgentTestCase):
    def test_it_runs_records_nothing_and_ends_on_sigterm_with_0(self):
        agent = self.start()
        self.assertTrue(agent.wait_for_message("[KestrelController:applicationDidFinishLaunching] No system tray"))
        time.sleep(1.5)
        code, _ = agent.terminate()
        self.assertEqual(code, 0)
        self.assertEqual(read_rows(os.path.join(self.home.data_dir, "activities")), [])
        self.assertEqual(self.home.messages()[-1], "***** Exiting Kestrel *****")


if __name__ == "__main__":
    unittest.main(testRunner=ExplainingRunner)
