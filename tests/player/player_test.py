#!/usr/bin/python3
"""The course player in a real browser.

Course folders are assembled as a recording leaves them: the program folder's templates copied
as the course setting dialog copies them, recordings made by ffmpeg from lavfi sources in
data/, the description and the package files written by the console's own writers
(make_player_course). A local server on 127.0.0.1 serves them to headless Chromium, driven
through chromedriver. Screenshots are kept in PLAYER_TEST_OUT.

Environment: PLAYER_TEST_OUT (output folder), TEMPLATE_DIR (<program folder>/Template),
MAKE_PLAYER_COURSE (the writer tool), SCORM_RUNTIME (scorm-again's scorm12.min.js).
"""

import http.server
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ElementTree

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.environ["PLAYER_TEST_OUT"]
SITE = os.path.join(OUT, "site")
TEMPLATES = os.environ["TEMPLATE_DIR"]
WRITER = os.environ["MAKE_PLAYER_COURSE"]
SCORM_RUNTIME = os.environ["SCORM_RUNTIME"]

SECONDS = 8
SLIDES = [(0, "<b>导言</b> & 目标"), (2, "第二部分"), (4, "总结")]
SECTIONS = [("00:00:03", "第一节"), ("00:00:05:12", "第二节")]  # the clip editor's frame form
DESKTOP = (1280, 800)
NARROW = (400, 860)

requests = []  # (path, status) of every request the server answered
requests_lock = threading.Lock()


# ---------------------------------------------------------------------------------------------
# Course folders


def run(*args):
    """Runs a fixture tool; its output is shown only when it fails."""
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"{args} failed ({done.returncode}):\n{done.stdout}{done.stderr}")


def ffmpeg(*args):
    run("ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args)


def record(path, source, audio):
    """A seconds-long H.264 recording of a lavfi source, index first, as the recorders leave it."""
    inputs = ["-f", "lavfi", "-i", source]
    codecs = ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25"]
    if audio:
        inputs += ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"]
        codecs += ["-c:a", "aac", "-ac", "2"]
    ffmpeg(*inputs, "-t", str(SECONDS), *codecs, "-movflags", "+faststart", path)


def copy_template(source, target):
    """The course setting dialog's copy: the template's tree into a (possibly existing) folder."""
    shutil.copytree(os.path.join(TEMPLATES, source), target, dirs_exist_ok=True)


def make_chapter(course, chapter, mode, title, thumbs):
    folder = os.path.join(course, chapter)
    copy_template("Course" if mode == 0 else "Course_bigVideo", folder)
    data = os.path.join(folder, "data")
    os.makedirs(data, exist_ok=True)
    if mode in (0, 1):
        record(os.path.join(data, "video.mp4"), "testsrc2=size=320x240:rate=25", audio=True)
    if mode in (0, 2):
        # The microphone goes with the screen only when there is no camera.
        record(os.path.join(data, "screen.mp4"), "testsrc=size=1280x720:rate=5", audio=mode == 2)
    if mode == 0:  # the console's mobile mux, with the same arguments
        ffmpeg("-i", os.path.join(data, "video.mp4"), "-vn", "-i", os.path.join(data, "screen.mp4"),
               "-c:v", "copy", "-c:a", "copy", "-f", "mp4", "-movflags", "faststart",
               os.path.join(data, "screen_mobile.mp4"))
    args = [WRITER, "chapter", folder, str(mode), str(SECONDS), title]
    if thumbs:
        os.makedirs(os.path.join(folder, "thumb"), exist_ok=True)
        args.append("--thumbs")
        for n, source in enumerate(["smptebars", "rgbtestsrc", "testsrc"], start=1):
            ffmpeg("-f", "lavfi", "-i", f"{source}=size=320x180", "-frames:v", "1",
                   os.path.join(folder, "thumb", f"slide_{n}.jpg"))
    for second, slide in SLIDES:
        args += ["--slide", str(second), slide]
    for time_text, section in SECTIONS:
        args += ["--section", time_text, section]
    run(*args)


def make_course(name, mode, chapters):
    course = os.path.join(SITE, name)
    copy_template("Basic" if mode == 0 else "Basic_bigVideo", course)
    for chapter, title in chapters:
        make_chapter(course, chapter, mode, title, thumbs=mode == 0)
    run(WRITER, "package", course, str(mode), "测试课程 <" + name + ">")
    return course


def make_old_course(course):
    """A course of the older layout, its description below 001/TavixFlash/Data, opened through
    a chapter page of today's templates."""
    copy_template("Basic", course)
    copy_template("Course", os.path.join(course, "001"))
    data = os.path.join(course, "001", "TavixFlash", "Data")
    os.makedirs(data)
    with open(os.path.join(data, "tavixPresentation.xml"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?><presentation><properties><title>旧课程'
                '</title></properties><slides/></presentation>')


def manifest_launch(course):
    """The address an LMS launches: the first resource of the course's manifest."""
    ns = {"cp": "http://www.imsproject.org/xsd/imscp_rootv1p1p2"}
    root = ElementTree.parse(os.path.join(course, "imsmanifest.xml")).getroot()
    return root.find("cp:resources/cp:resource", ns).get("href")


# ---------------------------------------------------------------------------------------------
# Server


class Handler(http.server.SimpleHTTPRequestHandler):
    """Files of SITE, with byte ranges as media players ask for them; every answer is kept."""

    def __init__(self, *args, **kwargs):
        self.remaining = None
        super().__init__(*args, directory=SITE, **kwargs)

    def log_message(self, *args):
        pass

    def log_request(self, code="-", size="-"):
        with requests_lock:
            requests.append((urllib.parse.unquote(self.path), int(code)))

    def send_head(self):
        self.remaining = None
        if self.path == "/favicon.ico":  # the browser's own question to the site, not the course's
            self.send_response(204)
            self.end_headers()
            return None
        path = self.translate_path(self.path)
        wanted = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range", "").strip())
        if not wanted or not os.path.isfile(path) or wanted[1] + wanted[2] == "":
            return super().send_head()
        size = os.path.getsize(path)
        if wanted[1] == "":
            start, end = max(0, size - int(wanted[2])), size - 1
        else:
            start, end = int(wanted[1]), min(size - 1, int(wanted[2] or size - 1))
        if start > end:
            self.send_response(416)
            self.send_header("Content-Range", f"bytes */{size}")
            self.end_headers()
            return None
        source = open(path, "rb")
        source.seek(start)
        self.send_response(206)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        self.send_header("Content-Length", str(end - start + 1))
        self.end_headers()
        self.remaining = end - start + 1
        return source

    def copyfile(self, source, outputfile):
        if self.remaining is None:
            return super().copyfile(source, outputfile)
        while self.remaining > 0:
            chunk = source.read(min(65536, self.remaining))
            if not chunk:
                break
            outputfile.write(chunk)
            self.remaining -= len(chunk)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # the browser drops media connections it no longer needs


# ---------------------------------------------------------------------------------------------
# Browser


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", f"--window-size={DESKTOP[0]},{DESKTOP[1]}",
                 "--mute-audio", "--autoplay-policy=user-gesture-required",
                 # Nothing leaves this computer: every other name fails at once.
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path=shutil.which("chromedriver"),
                      log_path=os.path.join(OUT, "chromedriver.log"))
    return webdriver.Chrome(service=service, options=options)


def wait_for(check, what, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting: " + what)
        time.sleep(0.1)


# ---------------------------------------------------------------------------------------------
# Tests


def setUpModule():
    global server, base, browser, course0, course1
    if not os.path.isfile(SCORM_RUNTIME):
        raise AssertionError(f"{SCORM_RUNTIME} is missing: scripts/setup.sh installs it")
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(SITE)
    course0 = make_course("course0", 0, [("001", "第一章 <i>函数</i>"), ("002", "第二章")])
    course1 = make_course("course1", 1, [("001", "摄像头录像")])
    make_course("course2", 2, [("001", "屏幕录像")])
    make_old_course(os.path.join(SITE, "course_old"))
    os.makedirs(os.path.join(SITE, "lms"))
    shutil.copy(os.path.join(HERE, "lms.html"), os.path.join(SITE, "lms"))
    shutil.copy(SCORM_RUNTIME, os.path.join(SITE, "lms", "scorm12.min.js"))
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}/"
    browser = start_browser(tempfile.mkdtemp(prefix="profile-", dir=OUT))


def tearDownModule():
    browser.quit()
    server.shutdown()


class PlayerTest(unittest.TestCase):
    def setUp(self):
        browser.set_window_size(*DESKTOP)
        browser.get("about:blank")
        browser.get_log("browser")  # what earlier tests left
        with requests_lock:
            requests.clear()

    # Helpers -------------------------------------------------------------------------------

    def open(self, path):
        browser.get(base + path)

    def js(self, script, *args):
        return browser.execute_script(script, *args)

    def screenshot(self, name):
        browser.save_screenshot(os.path.join(OUT, name + ".png"))

    def assert_nothing_missing(self, errors_allowed=(), missing_allowed=()):
        """Every file the pages asked for was there, and the browser logged no error."""
        with requests_lock:
            failed = [(p, s) for p, s in requests if s >= 400 and p not in missing_allowed]
        self.assertEqual(failed, [])
        errors = [e["message"] for e in browser.get_log("browser") if e["level"] == "SEVERE"]
        errors = [e for e in errors
                  if not any(a in e for a in list(errors_allowed) + list(missing_allowed))]
        self.assertEqual(errors, [])

    def clock(self, selector="video.tvx-video[data-kind=camera]"):
        """A recording of the player, once the player has built the page."""
        return wait_for(lambda: browser.find_elements(By.CSS_SELECTOR, selector), selector)[0]

    def time_of(self, video):
        return self.js("return arguments[0].currentTime", video)

    def wait_ready(self, video):
        wait_for(lambda: self.js("return arguments[0].readyState >= 1", video), "media metadata")

    def start_playing(self, video, start_selector=".tvx-player .tvx-start"):
        """Presses the big play button when the browser asked for a click, then sees time run."""
        self.wait_ready(video)
        if self.js("return arguments[0].paused", video):
            button = wait_for(lambda: [b for b in browser.find_elements(By.CSS_SELECTOR, start_selector)
                                       if b.is_displayed()], "the play button")
            button[0].click()
        begun = self.time_of(video)
        wait_for(lambda: self.time_of(video) > begun + 0.5, "playback to advance")

    def record_seeks(self, video):
        """From now on the second at which every seek of `video` lands is kept."""
        self.js("""const v = arguments[0]; v.landed = [];
                   v.addEventListener('seeked', () => v.landed.push(v.currentTime));""", video)

    def wait_seek(self, video, second, what):
        wait_for(lambda: any(abs(t - second) < 0.3
                             for t in self.js("return arguments[0].landed", video)), what)

    def slide_items(self):
        return browser.find_elements(By.CSS_SELECTOR, ".tvx-player .tvx-slide")

    def current_slide(self):
        return self.js("""return Array.prototype.indexOf.call(
            document.querySelectorAll('.tvx-player .tvx-slide'),
            document.querySelector('.tvx-player .tvx-slide.tvx-current'))""")

    # Tests ---------------------------------------------------------------------------------

    def test_readers_and_rules(self):
        self.open("course0/001/index.html")
        wait_for(lambda: self.js("return !!window.TavixPlayer"), "the player module")
        results = self.js("""
            const t = TavixPlayer.internals;
            const description = t.readDescription(t.parseXml(arguments[0]), false);
            const shown = t.readDescription(t.parseXml(arguments[0]), true);
            const attributes = t.readConfig(t.parseXml(arguments[1]));
            const children = t.readConfig(t.parseXml(arguments[2]));
            const watched = t.WatchedSeconds.fromText("0-2,5,bad,7-6");
            watched.add(5.5, 6.2, 8);
            return {
              times: arguments[3].map(t.parseTime),
              anchors: arguments[4].map(t.parseAnchor),
              paths: arguments[5].map(t.chapterPath),
              sessions: [0, 5.5, 3725.25, 1e9].map(t.formatSessionTime),
              slides: description.slides.map((s) => [s.title, s.time, s.thumb]),
              shownSlides: shown.slides.length,
              chapters: description.chapters.map((c) => [c.title, c.time]),
              attributes: attributes.navigates, children: children.navigates,
              scorm: [children.commitInterval, children.passPercent, children.videoRight],
              defaults: [attributes.commitInterval, attributes.passPercent],
              watched: [watched.toText(), watched.share(8)],
              current: [-1, 0, 1.9, 2, 9].map((s) => t.entryIndexAt([{time: 0}, {time: 2}], s)),
              clocks: [0, 62, 3725, NaN].map(t.formatClock),
              urls: ["data/a #1%.mp4", "thumb/讲义 1.jpg", "../../x.mp4", "/data/y.mp4"].map(
                (p) => t.fileUrl(p, "http://h/c/001/")),
              apis: (() => {
                // Windows as the search sees them: parents up to the top, an opener, a parent
                // of another origin (reading it throws), more than seven parents.
                const win = (props) => { const w = Object.assign({}, props); w.parent = w.parent || w;
                                         return w; };
                const top = win({API: "top"});
                const nested = win({parent: win({parent: top})});
                const foreign = win({});
                Object.defineProperty(foreign, "API", {get() { throw new Error("origin"); }});
                foreign.parent = top;
                let deep = top;
                for (let i = 0; i < 8; i++) deep = win({parent: deep});
                return [nested, win({opener: nested}), win({parent: foreign}), deep, win({})]
                  .map((w) => t.findApi(w));
              })(),
            };""",
            # Slides: out of order, hidden, the composer's "slideimage", no time, frames.
            """<presentation><properties><title>T</title></properties><slides>
                 <slide id="2"><hidden>false</hidden><thumb>thumb/slide_2.jpg</thumb>
                   <title><![CDATA[<b>two</b>]]></title><time>00:00:04</time></slide>
                 <slide id="1"><hidden>false</hidden><slideimage>Images/slide_1.jpg</slideimage>
                   <title>one</title><time>00:00:01:05</time></slide>
                 <slide id="3"><hidden>true</hidden><title>hidden</title><time>00:00:06</time></slide>
                 <slide id="4"><title>no time</title><time></time></slide>
               </slides><chapters><chapter id="1"><hidden>false</hidden><time>0,1,0</time>
                 <title>c1</title></chapter><section><time>00:00:02</time><title>c0</title>
                 </section></chapters></presentation>""",
            # The composer's config.xml: attributes and comments.
            """<config><!-- c --><navigates><navigate path="001" type="2" scoId="A100"
                 duration="00:01:00"><title><![CDATA[课 & 1]]></title></navigate></navigates>
               </config>""",
            # The console's: child elements.
            """<config><global><video_pos_right>true</video_pos_right></global><scorm>
                 <commit_interval>10</commit_interval><pass_percent>0.5</pass_percent></scorm>
                 <navigates><navigate><path>002</path><type>1</type><scoId>B100</scoId>
                 <duration>00:00:08</duration><title><![CDATA[第二章]]></title></navigate>
                 </navigates></config>""",
            ["00:01:02", "01:00:00:12", "1,2", "0,10,5", "75", "2.5", "", "1:2", "a:b:c", "00:00:-1"],
            ["#0_605", "#3_12", "0_7", "#0_1.5", "#0_", "#_5", "#x", "", "#0_5_6"],
            ["data/video.mp4", "001/data/video.mp4", "002/data/screen.mp4", "./thumb/slide_1.jpg",
             "data\\screen.mp4", "thumb/slide_2.jpg", "", "TavixFlash/Data/x.xml"])
        self.assertEqual(results["times"][:6], [62, 3600.48, 3720, 605, 75, 2.5])
        self.assertTrue(all(v is None for v in results["times"][6:]))  # NaN comes back as null
        self.assertEqual(results["anchors"][:4], [605, 12, 7, 1.5])
        self.assertTrue(all(v is None for v in results["anchors"][4:]))
        self.assertEqual(results["paths"], [
            "data/video.mp4", "data/video.mp4", "data/screen.mp4", "thumb/slide_1.jpg",
            "data/screen.mp4", "thumb/slide_2.jpg", "", "TavixFlash/Data/x.xml"])
        self.assertEqual(results["sessions"],
                         ["00:00:00.00", "00:00:05.50", "01:02:05.25", "9999:46:40.00"])
        self.assertEqual(results["slides"], [["one", 1.2, "Images/slide_1.jpg"],
                                             ["<b>two</b>", 4, "thumb/slide_2.jpg"]])
        self.assertEqual(results["shownSlides"], 3)
        self.assertEqual(results["chapters"], [["c0", 2], ["c1", 60]])
        self.assertEqual(results["attributes"], [{"path": "001", "title": "课 & 1", "duration": 60}])
        self.assertEqual(results["children"], [{"path": "002", "title": "第二章", "duration": 8}])
        self.assertEqual(results["scorm"], [10, 0.5, True])
        self.assertEqual(results["defaults"], [5, 0.7])
        self.assertEqual(results["watched"], ["0-2,5-6", 5 / 8])
        self.assertEqual(results["current"], [-1, 0, 0, 1, 1])
        self.assertEqual(results["clocks"], ["00:00", "01:02", "1:02:05", "00:00"])
        self.assertEqual(results["urls"], ["http://h/c/001/data/a%20%231%25.mp4",
                                           "http://h/c/001/thumb/%E8%AE%B2%E4%B9%89%201.jpg",
                                           "http://h/c/001/x.mp4", "http://h/c/001/data/y.mp4"])
        self.assertEqual(results["apis"], ["top", "top", "top", None, None])

    def test_chapter_list_page_opens_a_chapter(self):
        self.open("course0/index.htm")
        links = browser.find_elements(By.CSS_SELECTOR, "ul.list li a")
        self.assertEqual([a.text for a in links], ["001", "002"])
        bullet = self.js("""const i = new Image(); i.src = 'model/images/m_03.png';
                            return i.decode().then(() => i.naturalWidth)""")
        self.assertEqual(bullet, 10)
        self.screenshot("chapter-list")
        links[1].click()
        wait_for(lambda: browser.current_url.endswith("/course0/002/index.html"), "chapter 002")
        self.assertEqual(browser.find_element(By.ID, "coursename").text, "第二章")
        self.assert_nothing_missing()

    def test_two_recordings_play_with_the_slide_list(self):
        self.open("course0/001/index.html")
        camera = self.clock()
        screen = self.clock("video.tvx-video[data-kind=screen]")
        self.start_playing(camera)
        begun = self.time_of(screen)
        wait_for(lambda: self.time_of(screen) > begun + 0.5, "the screen recording to advance")
        # The screen large, the camera small beside it; a swap exchanges them.
        def area(video):
            return self.js("const r = arguments[0].getBoundingClientRect(); return r.width * r.height",
                           video)
        self.assertGreater(area(screen), 3 * area(camera))
        self.assertIn("第一章 <i>函数</i>", browser.find_element(By.ID, "coursename").text)
        self.screenshot("chapter-two-recordings")
        browser.find_element(By.CSS_SELECTOR, ".tvx-swap").click()
        self.assertGreater(area(camera), 3 * area(screen))
        self.screenshot("chapter-swapped")
        browser.find_element(By.CSS_SELECTOR, ".tvx-swap").click()

        # Slides: titles as text, thumbnails loaded, course chapters listed.
        items = self.slide_items()
        self.assertEqual([i.find_element(By.CSS_SELECTOR, ".tvx-item-title").text for i in items],
                         [title for _, title in SLIDES])
        self.assertEqual(self.js("""return Array.from(document.querySelectorAll(
            '.tvx-player .tvx-thumb')).map((i) => i.naturalWidth)"""), [320, 320, 320])
        course = self.js("""return Array.from(document.querySelectorAll(
            '.tvx-player .tvx-course-chapter a')).map((a) => a.getAttribute('href'))""")
        self.assertEqual([urllib.parse.urlparse(h).path for h in course],
                         ["/course0/001/index.html", "/course0/002/index.html"])

        # A click on a slide seeks there (the screen along) and marks it.
        self.record_seeks(camera)
        self.record_seeks(screen)
        items[2].click()
        self.wait_seek(camera, 4, "the seek to the third slide")
        self.wait_seek(screen, 4, "the screen recording to follow the seek")
        wait_for(lambda: self.current_slide() == 2, "the third slide's mark")

        # The mark follows playback from the first slide into the second.
        self.js("arguments[0].pause(); arguments[0].currentTime = 1", camera)
        wait_for(lambda: self.current_slide() == 0, "the mark back on the first slide")
        browser.find_element(By.CSS_SELECTOR, ".tvx-play").click()
        wait_for(lambda: self.current_slide() == 1 and self.time_of(camera) >= 2,
                 "the mark to follow playback to the second slide")

        # The chapter list seeks too (the second chapter is at 5 s and 12 frames).
        browser.find_element(By.CSS_SELECTOR, ".tvx-player .tvx-tab:nth-child(2)").click()
        chapters = browser.find_elements(By.CSS_SELECTOR, ".tvx-player .tvx-chapter")
        self.assertEqual([c.find_element(By.CSS_SELECTOR, ".tvx-item-title").text for c in chapters],
                         [title for _, title in SECTIONS])
        chapters[1].click()
        self.wait_seek(camera, 5.48, "the seek to the second chapter")
        self.screenshot("chapter-chapters")
        self.assert_nothing_missing()

    def test_anchor_starts_at_its_second(self):
        for anchor, second in [("#0_3", 3), ("#1_5", 5)]:
            with self.subTest(anchor=anchor):
                browser.get("about:blank")
                self.open("course0/001/index.html" + anchor)
                camera = self.clock()
                self.wait_ready(camera)
                wait_for(lambda: abs(self.time_of(camera) - second) < 0.2, "the anchor's second")
                wait_for(lambda: browser.find_element(By.CSS_SELECTOR, ".tvx-player .tvx-start")
                         .is_displayed(), "the play button the browser asks for")
                self.screenshot("chapter-start-" + anchor[1:])
                self.start_playing(camera)
                self.assertGreater(self.time_of(camera), second)
        # A new anchor on the open page seeks too.
        self.record_seeks(camera)
        self.js("window.location.hash = '#0_1'")
        self.wait_seek(camera, 1, "the seek to the new anchor")
        self.assert_nothing_missing()

    def test_one_recording_plays_from_the_course_page(self):
        for course, kind in [("course1", "camera"), ("course2", "screen")]:
            with self.subTest(course=course):
                self.open(course + "/index.htm")
                video = self.clock(f"video.tvx-video[data-kind={kind}]")
                self.start_playing(video, ".tvx-player .tvx-start")
                self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "video.tvx-video")), 1)
                self.assertIn("tvx-big", video.get_attribute("class"))
                self.assertFalse(self.js("return arguments[0].muted", video), "it carries the sound")
                self.assertFalse(browser.find_element(By.CSS_SELECTOR, ".tvx-swap").is_displayed())
                recording = "video.mp4" if kind == "camera" else "screen.mp4"
                self.assertEqual(urllib.parse.urlparse(self.js("return arguments[0].currentSrc",
                                                               video)).path,
                                 f"/{course}/001/data/{recording}")
                # Slides without thumbnails show the template's stand-in.
                pictures = self.js("""return Array.from(document.querySelectorAll(
                    '.tvx-player .tvx-thumb')).map((i) => [i.getAttribute('src'), i.naturalWidth])""")
                self.assertEqual(len(pictures), 3)
                for src, width in pictures:
                    self.assertTrue(src.endswith(f"/{course}/model/images/nothumb.png"), src)
                    self.assertEqual(width, 160)
                self.slide_items()[1].click()
                wait_for(lambda: self.current_slide() == 1, "the second slide")
                self.screenshot("course-one-recording-" + kind)
        self.assert_nothing_missing()

    def test_player_script_from_elsewhere_falls_back_to_the_course_copy(self):
        # Off this computer's 127.0.0.1 the course page asks the player-script address first.
        port = server.server_address[1]
        browser.get(f"http://localhost:{port}/course1/index.htm")
        video = self.clock()
        self.start_playing(video)
        with requests_lock:
            self.assertIn(("/course1/js/jwplayer.js", 200), requests)
        self.assert_nothing_missing(errors_allowed=["jwplayer.js"])

    def test_file_address_plays_the_recordings(self):
        # The browser reads no course file below file://; the recordings play all the same.
        browser.get("about:blank")
        browser.get_log("browser")
        browser.get("file://" + os.path.join(course0, "001", "index.html"))
        camera = self.clock()
        self.start_playing(camera)
        screen = self.clock("video.tvx-video[data-kind=screen]")
        begun = self.time_of(screen)
        wait_for(lambda: self.time_of(screen) > begun + 0.5, "the screen recording to advance")
        self.assertIn("网络服务器", browser.find_element(By.CSS_SELECTOR, ".tvx-side-note").text)
        # It asks for none of the files it cannot read there.
        errors = [e["message"] for e in browser.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [], "nothing asked for in vain")
        self.screenshot("chapter-from-file")

    def test_the_clock_carries_the_sound_in_every_course_and_opening(self):
        # {course kind} x {served, file://}; below file:// the player cannot read the description
        # and asks only for the recordings that are there, so nothing fails in the console.
        kinds = [("camera only", "course1/index.htm", "camera", "测试课程 <course1>"),
                 ("screen only", "course2/index.htm", "screen", "测试课程 <course2>"),
                 ("both", "course0/001/index.html", "camera", None)]
        for label, page, sound, course_title in kinds:
            for opening in ["served", "file"]:
                with self.subTest(course=label, opening=opening):
                    browser.get("about:blank")
                    browser.get_log("browser")
                    if opening == "served":
                        self.open(page)
                    else:
                        browser.get("file://" + os.path.join(SITE, page))
                    source = self.clock(f"video.tvx-video[data-kind={sound}]")
                    self.start_playing(source)
                    wait_for(lambda: len(browser.find_elements(By.CSS_SELECTOR, "video.tvx-video"))
                             == (2 if label == "both" else 1), "the missing recording to drop out")
                    self.assertFalse(self.js("return arguments[0].muted", source),
                                     "the clock is muted")
                    others = self.js("""return Array.from(document.querySelectorAll(
                        'video.tvx-video')).filter((v) => v !== arguments[0])
                        .map((v) => v.muted)""", source)
                    self.assertTrue(all(others), "a follower plays its own sound")
                    begun = self.time_of(source)
                    wait_for(lambda: self.time_of(source) > begun + 0.5, "playback to go on")

                    # The mute button shows the clock's state and changes it.
                    mute = browser.find_element(By.CSS_SELECTOR, ".tvx-mute")
                    icon = lambda: self.js("return document.querySelector('.tvx-mute path')"
                                           ".getAttribute('d')")
                    sound_icon = icon()
                    mute.click()
                    self.assertTrue(self.js("return arguments[0].muted", source))
                    wait_for(lambda: icon() != sound_icon, "the muted icon")
                    mute.click()
                    self.assertFalse(self.js("return arguments[0].muted", source))
                    wait_for(lambda: icon() == sound_icon, "the sound icon")

                    # The title bar shows a name or is not there at all.
                    title = browser.find_element(By.ID, "coursename")
                    bar = browser.find_element(By.CSS_SELECTOR, ".wrap .title")
                    if course_title:
                        self.assertEqual(title.text, course_title)
                    if opening == "served" or course_title:
                        self.assertTrue(bar.is_displayed())
                    if bar.is_displayed():
                        self.assertNotEqual(title.text.strip(), "")
                    self.screenshot(f"sound-{sound}-{label.replace(' ', '-')}-{opening}")
                    errors = [e["message"] for e in browser.get_log("browser")
                              if e["level"] == "SEVERE"
                              and ("Uncaught" in e["message"] or opening == "file")]
                    self.assertEqual(errors, [], "no script error, and below file:// nothing "
                                                 "asked for in vain")
        with requests_lock:
            failed = [(p, s) for p, s in requests if s >= 400]
        self.assertEqual(failed, [], "served courses ask for no missing file")

    def test_older_layout_says_it_needs_the_old_player(self):
        self.open("course_old/001/index.html")
        notice = self.clock(".tvx-notice")
        wait_for(lambda: "旧版播放器" in notice.text, "the old-player notice")
        self.assertEqual(browser.find_element(By.ID, "coursename").text, "旧课程")
        self.assertEqual(browser.find_elements(By.CSS_SELECTOR, "video.tvx-video"), [])
        self.screenshot("chapter-older-layout")
        with requests_lock:
            self.assertIn(("/course_old/001/TavixFlash/Data/tavixPresentation.xml", 200), requests)
        self.assert_nothing_missing(missing_allowed=["/course_old/config.xml",
                                                     "/course_old/001/data/tavixPresentation.xml"])

    def test_narrow_screen_plays_the_mobile_recording(self):
        browser.set_window_size(*NARROW)
        for page, recording in [("course0/001/index.html", "/course0/001/data/screen_mobile.mp4"),
                                ("course1/index.htm", "/course1/001/data/video.mp4")]:
            with self.subTest(page=page):
                self.open(page)
                video = browser.find_element(By.ID, "s-video")
                self.start_playing(video, ".mobile_wrap .tvx-start")
                self.assertFalse(browser.find_element(By.CSS_SELECTOR, ".wrap").is_displayed())
                self.assertTrue(video.is_displayed())
                self.assertEqual(urllib.parse.urlparse(self.js("return arguments[0].currentSrc", video))
                                 .path, recording)
                self.assertEqual(self.js("return document.querySelectorAll('video.tvx-video[src]').length"),
                                 0, "the desktop recordings are not loaded on a narrow screen")
                self.record_seeks(video)
                browser.find_elements(By.CSS_SELECTOR, ".mobile_wrap .tvx-slide")[2].click()
                self.wait_seek(video, 4, "the seek on the narrow screen")
                self.screenshot("narrow-" + page.split("/")[0])
        self.assert_nothing_missing()

    def test_in_an_lms_reports_completes_and_resumes(self):
        launch = "/course0/" + manifest_launch(course0)
        self.assertEqual(launch, "/course0/001/index.html")
        self.open("lms/lms.html")
        self.js("launch(arguments[0], null)", launch)
        browser.switch_to.frame("sco")
        camera = self.clock()
        self.start_playing(camera)
        self.assertFalse(self.js("return arguments[0].muted", camera), "the clock carries the sound")
        rate = browser.find_element(By.CSS_SELECTOR, ".tvx-rate")
        for _ in range(3):
            rate.click()  # 2x, so enough of the recording is played soon
        browser.switch_to.default_content()
        wait_for(lambda: self.js("return lmsRuntime.cmi.core.lesson_status") == "completed",
                 "the status completed", timeout=60)
        wait_for(lambda: any(c["name"] == "LMSCommit" for c in self.completed_calls()),
                 "a commit after completion")
        self.screenshot("lms")
        browser.switch_to.frame("sco")
        self.js("arguments[0].pause(); arguments[0].currentTime = 5.2", camera)
        wait_for(lambda: abs(self.time_of(camera) - 5.2) < 0.1, "the pause at 5 s")
        browser.switch_to.default_content()
        self.js("leave()")
        wait_for(lambda: self.js("return lmsCalls.length && lmsCalls[lmsCalls.length - 1].name")
                 == "LMSFinish", "LMSFinish")

        calls = self.js("return lmsCalls")
        names = [c["name"] for c in calls]
        self.assertEqual(names[0], "LMSInitialize")
        self.assertEqual(names.count("LMSFinish"), 1)
        failed = [c for c in calls if c["error"] != "0"]
        self.assertEqual(failed, [], "every call is valid SCORM 1.2")
        sets = [(c["args"][0], c["args"][1]) for c in calls if c["name"] == "LMSSetValue"]
        statuses = [v for k, v in sets if k == "cmi.core.lesson_status"]
        self.assertEqual(statuses, ["incomplete", "completed"])
        self.assertIn(("cmi.core.lesson_location", "5"), sets)
        self.assertIn(("cmi.core.exit", "suspend"), sets)
        self.assertTrue(any(k == "cmi.core.session_time" for k, _ in sets))
        self.assertLess(names.index("LMSGetValue"), names.index("LMSSetValue"))
        saved = self.js("return kept()")
        self.assertEqual(saved["core"]["lesson_location"], "5")

        # The next launch starts where the learner left, and keeps the status.
        self.js("launch(arguments[0], arguments[1])", launch, saved)
        browser.switch_to.frame("sco")
        camera = self.clock()
        self.wait_ready(camera)
        wait_for(lambda: abs(self.time_of(camera) - 5) < 0.2, "the resumed position")
        browser.switch_to.default_content()
        calls = self.js("return lmsCalls")
        self.assertEqual(calls[0]["name"], "LMSInitialize")
        self.assertNotIn(("cmi.core.lesson_status", "incomplete"),
                         [tuple(c["args"]) for c in calls if c["name"] == "LMSSetValue"])
        self.assertEqual(self.js("return lmsRuntime.cmi.core.lesson_status"), "completed")
        self.assert_nothing_missing()

    def completed_calls(self):
        """The LMS calls after the status was set to completed."""
        calls = self.js("return lmsCalls")
        for i, c in enumerate(calls):
            if c["name"] == "LMSSetValue" and c["args"] == ["cmi.core.lesson_status", "completed"]:
                return calls[i + 1:]
        return []


if __name__ == "__main__":
    unittest.main(verbosity=2)
