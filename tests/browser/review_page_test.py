#!/usr/bin/python3
"""The review page in a real headless Chromium, driven through chromedriver.

Serves a copy of the data that scripts/demo left behind (its play-test made
by the demo game through the kit) with an operator password, adds a
play-test whose game event text is markup, and checks what the operator
sees: the list, the timeline against the decoded file, the touch replay as
pixels of a screenshot, text that stays text, and 401 without the password.

  review_page_test.py --service BIN --evt BIN --demo DIR [--screenshot PNG]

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

        cls.driver = cls.start_browser()

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "driver", None):
            cls.driver.quit()
        cls.server.terminate()
        cls.server.wait(timeout=10)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def make_markup_playtest(cls):
        """A play-test whose player name and game event text are markup, uploaded as the kit does."""
        subprocess.run([ARGS.service, "player", "add", PLAYER_MARKUP], env=cls.env, check=True,
                       input="password\n", capture_output=True, text=True)
        made = subprocess.run([ARGS.service, "playtest", "new", "--player", PLAYER_MARKUP,
                               "--scheme", "demo", "--base-url", cls.base],
                              env=cls.env, check=True, capture_output=True, text=True)
        query = urllib.parse.urlsplit(made.stdout.strip()).query
        fields = dict(pair.split("=", 1) for pair in query.split("&"))
        game_url = urllib.parse.unquote(urllib.parse.unquote(fields["gameEventUrl"]))
        body = ("GEV\n1\n" + json.dumps({"a": MARKUP, "e": "chat", "t": 42}, separators=(", ", ": "))
                + "\n").encode()
        request = urllib.request.Request(game_url, data=body, method="PUT")
        with urllib.request.urlopen(request, timeout=10) as response:
            assert response.status == 200
        return re.search(r"\b([0-9a-f]{32})\b", made.stderr).group(1)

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
        # Records any alert the page would raise, before any of its own script runs.
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": "window.__alerts = []; window.alert = (m) => window.__alerts.push(String(m));"})
        return driver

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
        Select(self.driver.find_element(By.ID, "name-filter")).select_by_value("")
        self.assertEqual(self.timeline(visible_only=True), expected)

    def canvas_pixels(self):
        canvas = self.driver.find_element(By.ID, "touches")
        self.driver.execute_script("arguments[0].scrollIntoView()", canvas)
        image = Image.open(io.BytesIO(canvas.screenshot_as_png)).convert("RGB")
        return image

    def test_slider_replays_the_touches_on_the_canvas(self):
        self.open("/review/playtests/" + self.demo_id)
        self.wait_for(lambda d: d.find_element(By.ID, "touches").get_attribute("data-ready"),
                      "the touches drawn")
        canvas = self.driver.find_element(By.ID, "touches")
        self.assertEqual(canvas.get_attribute("data-orientation"), "portrait")
        self.assertLess(canvas.size["width"], canvas.size["height"])

        background = self.canvas_pixels().getpixel((2, 2))

        def drawn(image):
            return sum(1 for pixel in image.getdata() if pixel != background)

        slider = self.driver.find_element(By.ID, "replay")
        at_end = self.canvas_pixels()
        slider.send_keys(Keys.HOME)
        at_start = self.canvas_pixels()
        self.assertNotEqual(list(at_start.getdata()), list(at_end.getdata()))
        self.assertLess(drawn(at_start), drawn(at_end))
        self.assertGreater(drawn(at_end), 0)
        slider.send_keys(Keys.END)
        back = self.canvas_pixels()
        self.assertEqual(list(back.getdata()), list(at_end.getdata()))

        note = self.driver.find_element(By.ID, "no-position")
        expected = touches_without_position(decoded(ARGS.evt, self.demo_file("input")))
        self.assertEqual(int(note.get_attribute("data-count")), expected)
        if ARGS.screenshot:
            self.driver.find_element(By.TAG_NAME, "body").screenshot(ARGS.screenshot)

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
    parser.add_argument("--screenshot", help="also write a picture of the play-test page here")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
