#!/usr/bin/python3
"""The review page in a real headless Chromium, driven through chromedriver.

Serves a copy of the data that scripts/demo left behind (its play-test made
by the demo game through the kit) with an operator password, adds a
play-test whose game event text is markup and a two-minute one with a
missing touch end, and checks what the operator sees, at a phone's width
(390 x 844) and a desktop's (1280 x 900): no sideways scrolling, the list,
the timeline against the decoded file, one time cursor for the replay, the
timeline and the address, the touch replay as pixels of a screenshot, text
that stays text, and 401 without the password.

  review_page_test.py --service BIN --evt BIN --demo DIR [--screenshots DIR]

Chromium and chromedriver are found on PATH, or named by VANTORIX_CHROMIUM
and VANTORIX_CHROMEDRIVER. Everything it reaches is on 127.0.0.1.
"""

import argparse
import base64
import io
import json
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.parse
import urllib.request

from PIL import Image
from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service as DriverService
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

MARKUP = "<img src=x onerror=alert(1)>"
WIDTHS = [(390, 844), (1280, 900)]
PLAYER_MARKUP = "<b onmouseover=alert(2)>eve</b>"
ARGS = None


def find_program(variable, names):
    if os.environ.get(variable):
        return os.environ[variable]
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    raise RuntimeError(f"none of {names} on PATH; set {variable}")


def decoded(evt, path):
    out = subprocess.run([evt, "decode", path], check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines()]


def game_file(events):
    lines = [json.dumps({"a": text, "e": name, "t": t}, separators=(", ", ": ")) for t, name, text in events]
    return ("GEV\n1\n" + "".join(line + "\n" for line in lines)).encode()


def input_file(records):
    return b"INP\x02" + b"".join(struct.pack("<" + "i" * len(r), *r) for r in records)


def moved(t, marker, x, y):
    return [t, 7, 0, 6, marker, x, y, 0]


def ended(t, marker):
    return [t, 4, 0, 7, marker]


# Two minutes of events, one with an empty name; and touches in which marker 0
# moves along the left of the middle row, then 1.5 s later, with no end
# recorded between, along the right of it: the file cannot tell one touch
# from two, so the replay must not join them.
LONG_EVENTS = [(t * 1000, "tick", f"second {t}") for t in range(0, 121, 10)] + [(65000, "", "nameless")]
LONG_TOUCHES = [moved(30000, 0, 6553, 32767), moved(30016, 0, 19660, 32767),
                moved(31516, 0, 45874, 32767), moved(31532, 0, 58981, 32767), ended(31600, 0),
                ended(90000, 1)]


def touches_without_position(events):
    moved, count = {}, 0
    for event in events:
        if event["kind"] == "moved":
            moved[event["marker"]] = True
        elif event["kind"] == "ended":
            count += 0 if moved.get(event["marker"]) else 1
            moved[event["marker"]] = False
    return count


def size_text(size):
    """A size as the page writes it: bytes below 1 KiB, else one binary unit."""
    if size < 1024:
        return f"{size} B"
    value, unit = size / 1024, 0
    while value >= 1024 and unit < 3:
        value, unit = value / 1024, unit + 1
    return (f"{value:.1f}" if value < 10 else f"{value:.0f}") + " " + ["KiB", "MiB", "GiB", "TiB"][unit]


class ReviewPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vreview-browser-")
        demo = ARGS.demo
        cls.data = os.path.join(cls.tmp, "service")
        shutil.copytree(os.path.join(demo, "service"), cls.data)
        with open(os.path.join(demo, "playtest-id")) as f:
            cls.demo_id = re.search(r"\b([0-9a-f]{32})\b", f.read()).group(1)
        cls.password = base64.urlsafe_b64encode(os.urandom(18)).decode()
        password_file = os.path.join(cls.tmp, "operator-password")
        fd = os.open(password_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(fd, cls.password.encode() + b"\n")
        os.close(fd)

        env = dict(os.environ, VANTORIX_SERVICE_DATA=cls.data,
                   VANTORIX_SERVICE_OPERATOR_PASSWORD_FILE=password_file)
        env.pop("VANTORIX_SERVICE_OPERATOR_PASSWORD", None)
        cls.env = env
        cls.server = subprocess.Popen([ARGS.service, "serve", "--host", "127.0.0.1", "--port", "0"],
                                      env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      text=True)
        # The service prints it once it accepts connections; start-up gets 30 seconds.
        ready, _, _ = select.select([cls.server.stdout], [], [], 30)
        line = cls.server.stdout.readline() if ready else ""
        match = re.match(r"listening on (http://127\.0\.0\.1:\d+)", line)
        if not match:
            cls.server.kill()
            raise RuntimeError(f"the service did not start: {line!r}")
        cls.base = match.group(1)
        cls.markup_id = cls.make_markup_playtest()
        cls.long_id = cls.make_playtest("long", game_file(LONG_EVENTS), input_file(LONG_TOUCHES))
        landscape = [moved(t, 2, 655 * t // 100, 32767) + [] for t in range(0, 1000, 200)]
        for record in landscape:
            record[-1] = 1
        cls.wide_id = cls.make_playtest("wide", game_file([(0, "start", "")]), input_file(landscape))

        cls.driver = cls.start_browser()

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "driver", None):
            cls.driver.quit()
        cls.server.terminate()
        cls.server.wait(timeout=10)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def make_playtest(cls, player, game, touches=None):
        """A play-test of a new player whose files are uploaded as the kit does; its id."""
        subprocess.run([ARGS.service, "player", "add", player], env=cls.env, check=True,
                       input="password\n", capture_output=True, text=True)
        made = subprocess.run([ARGS.service, "playtest", "new", "--player", player,
                               "--scheme", "demo", "--base-url", cls.base],
                              env=cls.env, check=True, capture_output=True, text=True)
        query = urllib.parse.urlsplit(made.stdout.strip()).query
        fields = dict(pair.split("=", 1) for pair in query.split("&"))
        for key, body in [("gameEventUrl", game), ("inputEventUrl", touches)]:
            if body is None:
                continue
            url = urllib.parse.unquote(urllib.parse.unquote(fields[key]))
            request = urllib.request.Request(url, data=body, method="PUT")
            with urllib.request.urlopen(request, timeout=10) as response:
                assert response.status == 200
        return re.search(r"\b([0-9a-f]{32})\b", made.stderr).group(1)

    @classmethod
    def make_markup_playtest(cls):
        """A play-test whose player name and game event text are markup."""
        return cls.make_playtest(PLAYER_MARKUP, game_file([(42, "chat", MARKUP)]))

    @classmethod
    def start_browser(cls):
        options = webdriver.ChromeOptions()
        options.binary_location = find_program("VANTORIX_CHROMIUM", ["chromium", "chromium-browser"])
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=1400,1800",
                     "--user-data-dir=" + os.path.join(cls.tmp, "chromium-profile")]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        service = DriverService(find_program("VANTORIX_CHROMEDRIVER", ["chromedriver"]))
        driver = webdriver.Chrome(service=service, options=options)
        driver.set_page_load_timeout(30)
        # Every request of the page carries the operator's credentials.
        token = base64.b64encode(f"operator:{cls.password}".encode()).decode()
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setExtraHTTPHeaders",
                               {"headers": {"Authorization": "Basic " + token}})
        # Records any alert the page would raise, before any of its own script
        # runs, and gives the replay a clock that only the test moves.
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": "window.__alerts = []; window.alert = (m) => window.__alerts.push(String(m));"
                      "window.reviewManualClock = true;"})
        return driver

    def at_width(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})

    def widths(self):
        """Runs the body once per width, as a subtest."""
        for width, height in WIDTHS:
            with self.subTest(width=width):
                self.at_width(width, height)
                yield width
        self.at_width(*WIDTHS[-1])

    def wait_ready(self):
        self.wait_for(lambda d: d.find_element(By.ID, "touches").get_attribute("data-ready"),
                      "the touches drawn")

    def cursor(self):
        return int(self.driver.find_element(By.ID, "replay").get_attribute("value"))

    def address_time(self):
        query = urllib.parse.urlsplit(self.driver.current_url).query
        return urllib.parse.parse_qs(query).get("t", [None])[0]

    def open(self, path):
        self.driver.get(self.base + path)

    def wait_for(self, condition, what):
        return WebDriverWait(self.driver, 20).until(lambda d: condition(d), message=what)

    def demo_file(self, stream):
        return os.path.join(self.data, "uploads", self.demo_id, stream)

    def test_without_the_password_the_page_answers_401(self):
        for credentials in [None, "operator:wrong", "admin:" + self.password]:
            with self.subTest(credentials=credentials):
                request = urllib.request.Request(self.base + "/review/playtests/" + self.demo_id)
                if credentials:
                    request.add_header("Authorization",
                                       "Basic " + base64.b64encode(credentials.encode()).decode())
                with self.assertRaises(urllib.error.HTTPError) as refused:
                    urllib.request.urlopen(request, timeout=10)
                self.assertEqual(refused.exception.code, 401)
                self.assertIn("Basic", refused.exception.headers["WWW-Authenticate"])

    def test_list_shows_the_demo_playtest_whole_with_its_sizes(self):
        self.open("/review/")
        row = self.driver.find_element(By.CSS_SELECTOR, f'tr[data-playtest="{self.demo_id}"]')
        self.assertEqual(row.find_element(By.CLASS_NAME, "player").text, "demo")
        for stream in ["game", "input"]:
            cell = row.find_element(By.CSS_SELECTOR, f'td[data-stream="{stream}"]')
            self.assertEqual(cell.get_attribute("data-status"), "whole")
            self.assertEqual(int(cell.get_attribute("data-size")),
                             os.path.getsize(self.demo_file(stream)))
            self.assertIn(size_text(os.path.getsize(self.demo_file(stream))), cell.text)
        markup_row = self.driver.find_element(By.CSS_SELECTOR, f'tr[data-playtest="{self.markup_id}"]')
        self.assertEqual(markup_row.find_element(By.CLASS_NAME, "player").text, PLAYER_MARKUP)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#playtests b"), [])
        link = row.find_element(By.TAG_NAME, "a")
        link.click()
        self.wait_for(lambda d: d.find_elements(By.ID, "playtest-id"), "the play-test page")
        self.assertEqual(self.driver.find_element(By.ID, "playtest-id").text, self.demo_id)

    def timeline(self, visible_only=False):
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#timeline tbody tr")
        return [(int(r.find_element(By.CLASS_NAME, "time").get_attribute("data-ms")),
                 r.find_element(By.CLASS_NAME, "name").get_attribute("textContent"),
                 r.find_element(By.CLASS_NAME, "text").get_attribute("textContent"))
                for r in rows if not visible_only or r.is_displayed()]

    def test_timeline_lists_exactly_the_decoded_events_and_filters_by_name(self):
        self.open("/review/playtests/" + self.demo_id)
        expected = [(e["t"], e["e"], e["a"]) for e in decoded(ARGS.evt, self.demo_file("game"))]
        self.assertGreater(len(expected), 0)
        self.assertEqual(self.timeline(), expected)

        name = expected[-1][1]
        Select(self.driver.find_element(By.ID, "name-filter")).select_by_value(name)
        self.assertEqual(self.timeline(visible_only=True), [e for e in expected if e[1] == name])
        Select(self.driver.find_element(By.ID, "name-filter")).select_by_index(0)
        self.assertEqual(self.timeline(visible_only=True), expected)

        # An empty name is a name of its own, and the text can be searched.
        self.open("/review/playtests/" + self.long_id)
        names = Select(self.driver.find_element(By.ID, "name-filter"))
        empty = [o for o in names.options[1:] if o.get_attribute("value") == ""]
        self.assertEqual(len(empty), 1)
        empty[0].click()
        self.assertEqual(self.timeline(visible_only=True), [(65000, "", "nameless")])
        names.select_by_index(0)
        search = self.driver.find_element(By.ID, "event-search")
        search.send_keys("SECOND 1")
        self.assertEqual([e[2] for e in self.timeline(visible_only=True)],
                         ["second 10", "second 100", "second 110", "second 120"])
        search.send_keys(Keys.BACKSPACE * len("SECOND 1"))
        self.assertEqual(len(self.timeline(visible_only=True)), len(LONG_EVENTS))

    def canvas_pixels(self):
        canvas = self.driver.find_element(By.ID, "touches")
        self.driver.execute_script("arguments[0].scrollIntoView()", canvas)
        image = Image.open(io.BytesIO(canvas.screenshot_as_png)).convert("RGB")
        return image

    def test_slider_replays_the_touches_on_the_canvas(self):
        self.open("/review/playtests/" + self.demo_id)
        self.wait_ready()
        canvas = self.driver.find_element(By.ID, "touches")
        self.assertEqual(canvas.get_attribute("data-orientation"), "portrait")
        self.assertLess(canvas.size["width"], canvas.size["height"])
        slider = self.driver.find_element(By.ID, "replay")
        self.assertEqual(self.cursor(), int(slider.get_attribute("min")), "opens at the start")

        background = self.canvas_pixels().getpixel((2, 2))

        def drawn(image):
            return sum(1 for pixel in image.getdata() if pixel != background)

        # Arrows step by a second, Page keys by ten.
        start = self.cursor()
        slider.send_keys(Keys.ARROW_RIGHT)
        self.assertEqual(self.cursor(), start + 1000)
        slider.send_keys(Keys.ARROW_LEFT)
        self.assertEqual(self.cursor(), start)
        # The demo's fingers move from 2.5 s on; its trails show five seconds back.
        slider.send_keys(Keys.PAGE_UP)
        self.assertEqual(self.cursor(), min(start + 10000, int(slider.get_attribute("max"))))
        slider.send_keys(Keys.HOME)
        at_start = self.canvas_pixels()
        for _ in range(5):
            slider.send_keys(Keys.ARROW_RIGHT)
        middle = self.canvas_pixels()
        self.assertGreater(drawn(middle), drawn(at_start))
        slider.send_keys(Keys.HOME)
        self.assertEqual(list(self.canvas_pixels().getdata()), list(at_start.getdata()))

        note = self.driver.find_element(By.ID, "no-position")
        expected = touches_without_position(decoded(ARGS.evt, self.demo_file("input")))
        self.assertEqual(int(note.get_attribute("data-count")), expected)
        self.assertIn("where a touch end may be missing: an upper bound",
                      self.driver.find_element(By.ID, "touch-gaps").text)

    def test_no_page_scrolls_sideways(self):
        pages = ["/review/", "/review/playtests/" + self.demo_id, "/review/playtests/" + self.long_id,
                 "/review/playtests/" + self.wide_id, "/review/playtests/" + self.markup_id]
        for width in self.widths():
            for page in pages:
                self.open(page)
                if "playtests/" in page and page != pages[-1]:
                    self.wait_ready()
                scroll, client = self.driver.execute_script(
                    "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
                self.assertLessEqual(scroll, client, f"{page} at {width} px")
                self.assertLessEqual(client, width)
                canvases = self.driver.find_elements(By.ID, "touches")
                if canvases:
                    self.assertLessEqual(canvases[0].size["width"], client)
                if page.endswith(self.wide_id):
                    self.assertEqual(canvases[0].get_attribute("data-orientation"), "landscape")
                    self.assertGreater(canvases[0].size["width"], canvases[0].size["height"])

    def test_one_time_cursor_for_the_timeline_the_replay_and_the_address(self):
        for _ in self.widths():
            self.open("/review/playtests/" + self.long_id)
            self.wait_ready()
            self.assertIsNone(self.address_time())
            rows = self.driver.find_elements(By.CSS_SELECTOR, "#timeline tbody tr")
            row = rows[7]
            ms = int(row.find_element(By.CLASS_NAME, "time").get_attribute("data-ms"))
            self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", row)
            row.click()
            self.assertEqual(self.cursor(), ms)
            self.assertEqual(self.address_time(), str(ms))
            self.assertIn("current", row.get_attribute("class"))
            self.assertEqual(self.driver.find_element(By.ID, "replay-time").text, f"+{ms / 1000:.3f} s")

            # The shared address opens at that moment, its event the current one.
            self.open(f"/review/playtests/{self.long_id}?t={ms + 500}")
            self.wait_ready()
            self.assertEqual(self.cursor(), ms + 500)
            current = self.driver.find_elements(By.CSS_SELECTOR, "#timeline tbody tr.current")
            self.assertEqual([int(r.find_element(By.CLASS_NAME, "time").get_attribute("data-ms"))
                              for r in current], [ms])

            # Two seconds of the replay's clock at 16x are 32 s of the session.
            Select(self.driver.find_element(By.ID, "replay-speed")).select_by_value("16")
            self.driver.find_element(By.ID, "replay-play").click()
            self.driver.execute_script("window.reviewClock.advance(2000)")
            self.assertEqual(self.cursor(), ms + 500 + 32000)
            self.driver.find_element(By.ID, "replay-play").click()
            self.assertEqual(self.address_time(), str(ms + 500 + 32000))
            # The whole session in 20 s: a tenth of it in two seconds.
            Select(self.driver.find_element(By.ID, "replay-speed")).select_by_value("whole")
            before = self.cursor()
            self.driver.find_element(By.ID, "replay-play").click()
            self.driver.execute_script("window.reviewClock.advance(2000)")
            self.driver.find_element(By.ID, "replay-play").click()
            self.assertEqual(self.cursor(), before + 12000)

    def test_a_missing_touch_end_draws_no_line_between_the_touches(self):
        for _ in self.widths():
            self.open(f"/review/playtests/{self.long_id}?t=31600")
            self.wait_ready()
            image = self.canvas_pixels()
            width, height = image.size
            background = image.getpixel((2, 2))
            middle = height // 2
            # Both touches are drawn...
            for fraction in [0.2, 0.8]:
                self.assertNotEqual(image.getpixel((int(width * fraction), middle)), background)
            # ...and nothing between them.
            for x in range(int(width * 0.36), int(width * 0.64)):
                for y in range(middle - 3, middle + 4):
                    self.assertEqual(image.getpixel((x, y)), background, (x, y))
            self.assertEqual(self.driver.find_element(By.ID, "touch-gaps").get_attribute("data-count"), "1")

        # The density of the whole session, as the tool draws it, opens below.
        self.driver.find_element(By.CSS_SELECTOR, "#density summary").click()
        picture = self.wait_for(lambda d: d.execute_script(
            "const p = document.querySelector('#density img');"
            "return p && p.complete && p.naturalWidth > 0 ? p : null"), "the density picture")
        self.assertEqual(picture.get_attribute("naturalWidth"), "444")
        self.assertLessEqual(picture.size["width"], WIDTHS[-1][0])

    def test_a_failed_or_odd_load_of_the_touches_is_shown_or_works(self):
        # A page opened with the credentials in its address still loads its replay.
        netloc = urllib.parse.urlsplit(self.base).netloc
        self.driver.get(f"http://operator:{self.password}@{netloc}/review/playtests/{self.demo_id}")
        self.wait_ready()
        self.assertEqual(self.driver.find_element(By.ID, "touches").get_attribute("data-ready"), "true")
        # A replay whose data cannot be fetched says so on the page.
        self.driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*touches.json"]})
        try:
            self.open("/review/playtests/" + self.demo_id)
            self.wait_ready()
            self.assertEqual(self.driver.find_element(By.ID, "touches").get_attribute("data-ready"), "failed")
            self.assertIn("The touches could not be loaded", self.driver.find_element(By.ID, "replay-status").text)
        finally:
            self.driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})

    def test_list_is_searchable_by_player_and_sortable(self):
        self.open("/review/")
        search = self.driver.find_element(By.ID, "player-search")
        search.send_keys("lon")
        search.submit()
        self.wait_for(lambda d: "player=lon" in d.current_url, "the search")
        shown = [r.get_attribute("data-playtest")
                 for r in self.driver.find_elements(By.CSS_SELECTOR, "#playtests tbody tr")]
        self.assertEqual(shown, [self.long_id])
        self.open("/review/?sort=length")
        first = self.driver.find_element(By.CSS_SELECTOR, "#playtests tbody tr")
        self.assertEqual(first.get_attribute("data-playtest"), self.long_id)

    def full_page(self, path):
        size = self.driver.execute_script(
            "return [document.documentElement.clientWidth, document.documentElement.scrollHeight]")
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": size[0], "height": size[1], "scale": 1}})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))

    def test_zz_screenshots(self):
        if not ARGS.screenshots:
            self.skipTest("no --screenshots folder")
        for width in self.widths():
            self.open("/review/")
            self.full_page(os.path.join(ARGS.screenshots, f"review-list-{width}.png"))
            self.open(f"/review/playtests/{self.demo_id}?t=5100")
            self.wait_ready()
            self.full_page(os.path.join(ARGS.screenshots, f"review-playtest-{width}.png"))

    def test_markup_in_a_game_event_shows_as_text_and_runs_nothing(self):
        self.open("/review/playtests/" + self.markup_id)
        self.assertEqual(self.timeline(), [(42, "chat", MARKUP)])
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#timeline td.text").text, MARKUP)
        self.assertEqual(self.driver.find_element(By.ID, "player").text, PLAYER_MARKUP)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "main img, main b"), [])
        self.assertEqual(self.driver.execute_script("return window.__alerts"), [])
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--evt", required=True)
    parser.add_argument("--demo", required=True, help="the --out folder of scripts/demo")
    parser.add_argument("--screenshots", help="also write pictures of the pages at both widths into this folder")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
