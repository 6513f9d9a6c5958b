// The course player: plays a chapter's recordings beside its slide and chapter lists and reports
// to a learning-management system that offers the SCORM 1.2 API. A plain script without a build
// step; the course pages load it under the name "js/jwplayer.js". It defines window.TavixPlayer,
// which js/init.min.js starts.
(function (global) {
  "use strict";

  const doc = global.document;
  const FRAMES_PER_SECOND = 25;  // the clip editor writes "HH:MM:SS:FF"
  const NARROW_SCREEN = "(max-width: 767px)";
  const SUSPEND_DATA_LIMIT = 4096;  // characters of cmi.suspend_data in SCORM 1.2
  const RATES = [1, 1.25, 1.5, 2];

  // ---------------------------------------------------------------------------------------
  // Texts of the course files

  // Seconds of "HH:MM:SS", "HH:MM:SS:FF", "h,m[,s]" or a plain number; NaN for anything else.
  function parseTime(text) {
    const t = String(text == null ? "" : text).trim();
    if (/^\d+(\.\d+)?$/.test(t)) return parseFloat(t);
    if (/^\d+(,\d+){1,2}$/.test(t)) {
      const [h, m, s = 0] = t.split(",").map(Number);
      return h * 3600 + m * 60 + s;
    }
    if (!/^\d+:\d+:\d+(:\d+)?$/.test(t)) return NaN;
    const [h, m, s, frames = 0] = t.split(":").map(Number);
    return h * 3600 + m * 60 + s + frames / FRAMES_PER_SECOND;
  }

  // "MM:SS", or "H:MM:SS" from an hour on.
  function formatClock(seconds) {
    const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
    const two = (n) => String(n).padStart(2, "0");
    const h = Math.floor(total / 3600);
    const rest = two(Math.floor((total % 3600) / 60)) + ":" + two(total % 60);
    return h > 0 ? h + ":" + rest : rest;
  }

  // The start second of an address fragment "#<k>_<seconds>" (the package manifests' section
  // entries); NaN without one.
  function parseAnchor(hash) {
    const match = /^#?\d+_(\d+(?:\.\d+)?)$/.exec(String(hash || ""));
    return match ? parseFloat(match[1]) : NaN;
  }

  // SCORM 1.2 CMITimespan "HHHH:MM:SS.SS" (two to four hour digits).
  function formatSessionTime(seconds) {
    const hundredths = Math.max(0, Math.round(seconds * 100));
    const h = Math.min(9999, Math.floor(hundredths / 360000));
    const m = Math.floor((hundredths % 360000) / 6000);
    const s = (hundredths % 6000) / 100;
    return String(h).padStart(2, "0") + ":" + String(m).padStart(2, "0") + ":" +
           s.toFixed(2).padStart(5, "0");
  }

  // Element children are matched without ASCII case, as the suite's own XML reader does.
  function children(parent, name) {
    if (!parent) return [];
    const wanted = name && name.toLowerCase();
    return Array.prototype.filter.call(parent.childNodes, (node) =>
      node.nodeType === 1 && (!wanted || node.nodeName.toLowerCase() === wanted));
  }
  function child(parent, name) { return children(parent, name)[0] || null; }
  function childText(parent, name) {
    const node = child(parent, name);
    return node ? node.textContent.trim() : "";
  }
  // The composer writes navigate entries with attributes, the console with child elements.
  function field(element, name) {
    const value = element.getAttribute(name);
    return value != null ? value.trim() : childText(element, name);
  }
  // A flag as the suite's writers read it: true when it begins with 1, t or y.
  function isTrue(text) { return /^[1tTyY]/.test(text); }

  function parseXml(text) {
    const xml = new DOMParser().parseFromString(text, "application/xml");
    if (xml.getElementsByTagName("parsererror").length) throw new Error("not XML");
    return xml;
  }

  // A chapter's "data/tavixPresentation.xml": its properties, its slides in time order and its
  // chapters (sections). Entries without a readable time are left out, hidden ones unless asked.
  function readDescription(xml, showHidden) {
    const root = xml.documentElement;
    if (!root || root.nodeName.toLowerCase() !== "presentation") throw new Error("no description");
    const props = child(root, "properties");
    const visible = (entry) => showHidden || !isTrue(childText(entry, "hidden"));
    const byTime = (a, b) => a.time - b.time;
    const slides = children(child(root, "slides"), "slide").filter(visible).map((slide) => ({
      title: childText(slide, "title"),
      time: parseTime(childText(slide, "time")),
      thumb: childText(slide, "thumb") || childText(slide, "slideimage") || childText(slide, "file"),
    })).filter((slide) => Number.isFinite(slide.time)).sort(byTime);
    const chapters = children(child(root, "chapters")).filter(visible).map((chapter) => ({
      title: childText(chapter, "title"),
      time: parseTime(childText(chapter, "time")),
    })).filter((chapter) => Number.isFinite(chapter.time)).sort(byTime);
    return {
      title: childText(props, "title"),
      totalTime: parseTime(childText(props, "totaltime")),
      video: childText(props, "video"),
      screen: childText(props, "screen"),
      screenMobile: childText(props, "screenmobile"),
      slides: slides,
      chapters: chapters,
    };
  }

  // What the course's "config.xml" sets for the player, with the writers' defaults.
  function readConfig(xml) {
    const root = xml && xml.documentElement;
    const global = child(root, "global");
    const scorm = child(root, "scorm");
    const number = (text, fallback, ok) => {
      const value = parseFloat(text);
      return Number.isFinite(value) && ok(value) ? value : fallback;
    };
    return {
      videoRight: isTrue(childText(global, "video_pos_right")),
      showHidden: isTrue(childText(global, "show_hidden")),
      commitInterval: number(childText(scorm, "commit_interval"), 5, (v) => v >= 1),
      passPercent: number(childText(scorm, "pass_percent"), 0.7, (v) => v >= 0 && v <= 1),
      navigates: children(child(root, "navigates"), "navigate").map((entry) => ({
        path: field(entry, "path"),
        title: field(entry, "title"),
        duration: parseTime(field(entry, "duration")),
      })).filter((entry) => entry.path),
    };
  }

  // A media or picture path of the description, relative to the chapter folder. The console
  // writes a single recording from the course folder as "001/data/video.mp4" (always 001); the
  // recording is the chapter's own, in its data folder.
  function chapterPath(path) {
    const p = String(path || "").trim().replace(/\\/g, "/").replace(/^(\.\/)+/, "");
    const fromCourse = /^[^/]+\/(data\/.+)$/.exec(p);
    return fromCourse ? fromCourse[1] : p;
  }

  // The address of a file below a folder address; every path segment is taken as a name.
  function fileUrl(path, base) {
    const encoded = path.split("/").filter((s) => s && s !== "." && s !== "..")
      .map(encodeURIComponent).join("/");
    return new URL(encoded, base).href;
  }

  // Whether the file at `url` is there, asked of a hidden <object>: below file:// it tells a
  // missing file by its error event without logging a failed request, as a <video> would.
  function fileIsThere(url) {
    return new Promise((resolve) => {
      const probe = el("object");
      probe.style.cssText = "position:absolute;width:0;height:0;visibility:hidden";
      const answer = (there) => {
        probe.remove();
        resolve(there);
      };
      probe.addEventListener("load", () => answer(true));
      probe.addEventListener("error", () => answer(false));
      probe.data = url;
      doc.body.appendChild(probe);
    });
  }

  // Index of the entry shown at `time` (the last one begun), -1 before the first.
  function entryIndexAt(entries, time) {
    let found = -1;
    for (let i = 0; i < entries.length && entries[i].time <= time + 0.05; i++) found = i;
    return found;
  }

  // The whole seconds of a recording that were played, kept as ranges "a-b,c-d" between visits.
  class WatchedSeconds {
    constructor() { this.seconds = new Set(); }
    // Playback went from `from` to `to` (seconds) without a jump.
    add(from, to, duration) {
      const last = Number.isFinite(duration) ? Math.ceil(duration) - 1 : Infinity;
      for (let s = Math.floor(from); s <= Math.min(Math.floor(to), last); s++) this.seconds.add(s);
    }
    share(duration) {
      return duration > 0 ? Math.min(1, this.seconds.size / Math.ceil(duration)) : 0;
    }
    toText() {
      const sorted = Array.from(this.seconds).sort((a, b) => a - b);
      const ranges = [];
      for (let i = 0; i < sorted.length;) {
        let j = i;
        while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1) j++;
        ranges.push(sorted[i] === sorted[j] ? String(sorted[i]) : sorted[i] + "-" + sorted[j]);
        i = j + 1;
      }
      return ranges.join(",");
    }
    static fromText(text) {
      const watched = new WatchedSeconds();
      for (const part of String(text || "").split(",")) {
        const match = /^(\d+)(?:-(\d+))?$/.exec(part.trim());
        if (!match) continue;
        const from = Number(match[1]);
        const to = Math.min(match[2] ? Number(match[2]) : from, from + 100000);
        for (let s = from; s <= to; s++) watched.seconds.add(s);
      }
      return watched;
    }
  }

  // ---------------------------------------------------------------------------------------
  // Learning-management system

  // The SCORM 1.2 API object: the standard search through this window's parents, then through
  // the opener's. Windows of other origins are passed over.
  function findApi(win) {
    const search = (start) => {
      let current = start;
      for (let hops = 0; current && hops <= 7; hops++) {
        try {
          if (current.API) return current.API;
        } catch (e) { /* another origin */ }
        let parent = null;
        try { parent = current.parent; } catch (e) { /* another origin */ }
        if (!parent || parent === current) break;
        current = parent;
      }
      return null;
    };
    let api = search(win);
    if (!api) {
      let opener = null;
      try { opener = win.opener; } catch (e) { /* another origin */ }
      if (opener) api = search(opener);
    }
    return api;
  }

  // One visit of a learner: LMSInitialize, the earlier location and watched seconds, the status,
  // the commits and LMSFinish. Every call goes through `call`, so a failing LMS never stops play.
  class LmsSession {
    constructor(api, passPercent) {
      this.api = api;
      this.passPercent = passPercent;
      this.watched = new WatchedSeconds();
      this.completed = false;
      this.finished = false;
      this.resumeAt = NaN;
      this.startedAt = Date.now();
    }
    call(name, ...args) {
      try {
        return String(this.api[name](...args));
      } catch (e) {
        return "";
      }
    }
    // False when the LMS refuses the session; then nothing more is sent.
    begin() {
      if (this.call("LMSInitialize", "") !== "true") return false;
      const status = this.call("LMSGetValue", "cmi.core.lesson_status");
      this.resumeAt = parseFloat(this.call("LMSGetValue", "cmi.core.lesson_location"));
      this.watched = WatchedSeconds.fromText(this.call("LMSGetValue", "cmi.suspend_data"));
      this.completed = status === "completed" || status === "passed";
      if (!this.completed) this.call("LMSSetValue", "cmi.core.lesson_status", "incomplete");
      this.call("LMSCommit", "");
      return true;
    }
    played(from, to, duration) {
      if (this.finished) return;
      this.watched.add(from, to, duration);
      if (!this.completed && this.watched.share(duration) >= this.passPercent) {
        this.completed = true;
        this.call("LMSSetValue", "cmi.core.lesson_status", "completed");
        this.call("LMSCommit", "");
      }
    }
    commit(position, duration) {
      if (this.finished) return;
      this.store(position, duration);
      this.call("LMSCommit", "");
    }
    finish(position, duration) {
      if (this.finished) return;
      this.store(position, duration);
      const atEnd = duration > 0 && position >= duration - 1;
      this.call("LMSSetValue", "cmi.core.exit", atEnd ? "" : "suspend");
      this.call("LMSCommit", "");
      this.call("LMSFinish", "");
      this.finished = true;
    }
    store(position, duration) {
      const atEnd = duration > 0 && position >= duration - 1;
      this.call("LMSSetValue", "cmi.core.lesson_location",
                String(atEnd ? 0 : Math.floor(Math.max(0, position))));
      const watched = this.watched.toText();
      if (watched.length <= SUSPEND_DATA_LIMIT) this.call("LMSSetValue", "cmi.suspend_data", watched);
      this.call("LMSSetValue", "cmi.core.session_time",
                formatSessionTime((Date.now() - this.startedAt) / 1000));
    }
  }

  // ---------------------------------------------------------------------------------------
  // Page elements

  function el(tag, className, text) {
    const node = doc.createElement(tag);
    if (className) node.className = className;
    if (text != null) node.textContent = text;  // course texts are never HTML
    return node;
  }

  const ICONS = {
    play: "M8 5v14l11-7z",
    pause: "M6 5h4v14H6zm8 0h4v14h-4z",
    sound: "M3 9v6h4l5 5V4L7 9H3zm13.5 3A4.5 4.5 0 0 0 14 8v8a4.5 4.5 0 0 0 2.5-4z",
    mute: "M3 9v6h4l5 5V4L7 9H3zm13.6 3 2.9-2.9-1.4-1.4-2.9 2.9-2.9-2.9-1.4 1.4 2.9 2.9-2.9 " +
          "2.9 1.4 1.4 2.9-2.9 2.9 2.9 1.4-1.4z",
    swap: "M7 7h10V4l4 4-4 4V9H7zm10 10H7v3l-4-4 4-4v3h10z",
    full: "M5 5h5v2H7v3H5zm9 0h5v5h-2V7h-3zM5 14h2v3h3v2H5zm12 0h2v5h-5v-2h3z",
  };

  function icon(name) {
    const ns = "http://www.w3.org/2000/svg";
    const svg = doc.createElementNS(ns, "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("aria-hidden", "true");
    const path = doc.createElementNS(ns, "path");
    path.setAttribute("d", ICONS[name]);
    svg.appendChild(path);
    return svg;
  }

  function button(className, label, iconName) {
    const node = el("button", "tvx-btn " + className);
    node.type = "button";
    node.title = label;
    node.setAttribute("aria-label", label);
    if (iconName) node.appendChild(icon(iconName));
    return node;
  }

  function setIcon(node, name) {
    node.replaceChildren(icon(name));
  }

  // Keeps `item` visible inside the scrolling `list` without scrolling the page.
  function revealInList(list, item) {
    if (!item || !list.clientHeight) return;
    const top = item.offsetTop;
    const bottom = top + item.offsetHeight;
    if (top < list.scrollTop) list.scrollTop = top;
    else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
  }

  // ---------------------------------------------------------------------------------------
  // Playback

  // The recordings of one layout played as one: the first is the clock, the others follow it
  // muted. The player gives the clock the sound when it makes the group active.
  class MediaGroup {
    constructor(clock, followers) {
      this.clock = clock;
      this.followers = followers;
      this.pendingSeek = NaN;
      clock.addEventListener("loadedmetadata", () => {
        if (Number.isFinite(this.pendingSeek)) this.seek(this.pendingSeek);
      });
      for (const f of followers) {
        f.muted = true;
        const follow = (type, action) => clock.addEventListener(type, () => {
          if (this.followers.includes(f)) action();
        });
        follow("play", () => f.play().catch(() => {}));
        follow("pause", () => f.pause());
        follow("seeking", () => { this.align(f); });
        follow("ratechange", () => { f.playbackRate = clock.playbackRate; });
        follow("timeupdate", () => {
          if (Math.abs(f.currentTime - clock.currentTime) > 0.3) this.align(f);
          if (!clock.paused && f.paused && !f.ended) f.play().catch(() => {});
        });
      }
    }
    // The group is replaced: its followers stop following.
    dispose() {
      this.followers = [];
      this.pendingSeek = NaN;
    }
    align(follower) {
      if (follower.readyState >= 1 && Number.isFinite(follower.duration)) {
        follower.currentTime = Math.min(this.clock.currentTime, follower.duration);
      }
    }
    get time() { return this.clock.currentTime || 0; }
    get duration() { return this.clock.duration; }
    get paused() { return this.clock.paused; }
    play() { return this.clock.play(); }
    pause() {
      this.clock.pause();
      for (const f of this.followers) f.pause();
    }
    seek(seconds) {
      const t = Math.max(0, seconds);
      if (this.clock.readyState >= 1) {
        this.pendingSeek = NaN;
        const end = this.clock.duration;
        this.clock.currentTime = Number.isFinite(end) ? Math.min(t, Math.max(0, end - 0.1)) : t;
      } else {
        this.pendingSeek = t;
      }
    }
  }

  // One list of the side panel (slides or chapters): entries that seek, and the current mark.
  class EntryList {
    constructor(entries, makeItem, onPick) {
      this.entries = entries;
      this.current = -1;
      this.node = el("ul", "tvx-list");
      this.items = entries.map((entry, i) => {
        const item = makeItem(entry, i);
        item.classList.add("tvx-item");
        item.tabIndex = 0;
        item.addEventListener("click", () => onPick(entry.time));
        item.addEventListener("keydown", (e) => {
          if (e.key === "Enter") onPick(entry.time);
        });
        this.node.appendChild(item);
        return item;
      });
    }
    follow(time) {
      const index = entryIndexAt(this.entries, time);
      if (index === this.current) return;
      if (this.current >= 0) this.items[this.current].classList.remove("tvx-current");
      this.current = index;
      if (index >= 0) {
        this.items[index].classList.add("tvx-current");
        revealInList(this.node, this.items[index]);
      }
    }
  }

  // The side panel: tabs over the slide list, the chapter list and the course's chapters.
  class SidePanel {
    constructor(panes) {
      this.node = el("div", "tvx-side");
      const tabs = el("div", "tvx-tabs");
      const body = el("div", "tvx-panes");
      this.node.append(tabs, body);
      this.tabs = panes.map((pane, i) => {
        const tab = el("button", "tvx-tab", pane.label);
        tab.type = "button";
        tab.addEventListener("click", () => this.show(i));
        tabs.appendChild(tab);
        body.appendChild(pane.node);
        return { tab: tab, pane: pane.node };
      });
      this.show(0);
    }
    show(index) {
      this.tabs.forEach((t, i) => {
        t.tab.classList.toggle("tvx-on", i === index);
        t.pane.hidden = i !== index;
      });
    }
  }

  class Player {
    // options: root (the element the player fills), mobile ({wrap, video}: the page's narrow
    // layout, or null),
    // chapterBase and courseBase (folder addresses), chapterFolder (its name), titleNode.
    constructor(options) {
      this.options = options;
      this.root = options.root;
      this.lists = [];
      this.mode = null;
      this.muted = false;  // the learner's choice; whichever recording is the clock carries it
      this.lastTime = NaN;
      this.session = null;
    }

    // Reads the course files and starts playing; resolves once the page is built.
    async start() {
      const o = this.options;
      const config = readConfig(await this.fetchXml(new URL("config.xml", o.courseBase).href)
        .catch(() => null));
      this.config = config;
      let description;
      try {
        description = readDescription(
          await this.fetchXml(fileUrl("data/tavixPresentation.xml", o.chapterBase)), config.showHidden);
      } catch (e) {
        const old = await this.oldLayoutTitle();
        if (old !== null) {
          this.showTitle(old);
          this.notice("本课程由旧版播放器（Flash）制作，当前浏览器无法播放。");
          return;
        }
        // Without its description (a browser that does not read local files) the chapter
        // still plays its recordings under their usual names.
        description = { title: "", totalTime: NaN, video: "data/video.mp4",
                        screen: "data/screen.mp4", screenMobile: "data/screen_mobile.mp4",
                        slides: [], chapters: [], unread: true };
        // Below file:// only those that are there: a one-recording course lacks the other.
        if (new URL(o.chapterBase).protocol === "file:") {
          for (const name of ["video", "screen", "screenMobile"]) {
            if (!await fileIsThere(fileUrl(description[name], o.chapterBase))) description[name] = "";
          }
        }
      }
      this.description = description;
      this.showTitle(description.title);
      this.startSession();
      this.build();
      const anchor = parseAnchor(global.location.hash);
      const resume = this.session ? this.session.resumeAt : NaN;
      this.startAt = Number.isFinite(anchor) ? anchor : Number.isFinite(resume) ? resume : 0;
      const narrow = global.matchMedia ? global.matchMedia(NARROW_SCREEN) : null;
      this.setMode(narrow && narrow.matches ? "mobile" : "desktop", true);
      if (narrow) {
        const changed = () => this.setMode(narrow.matches ? "mobile" : "desktop", false);
        if (narrow.addEventListener) narrow.addEventListener("change", changed);
        else narrow.addListener(changed);
      }
      global.addEventListener("hashchange", () => {
        const t = parseAnchor(global.location.hash);
        if (Number.isFinite(t) && this.group) this.group.seek(t);
      });
    }

    fetchXml(url) {
      // Browsers refuse to read files below file://: asking would only log an error.
      if (new URL(url, global.location.href).protocol === "file:") {
        return Promise.reject(new Error(url + ": not readable below file://"));
      }
      return fetch(url, { cache: "no-cache" }).then((reply) => {
        if (!reply.ok) throw new Error(url + ": " + reply.status);
        return reply.text();
      }).then(parseXml);
    }

    // Courses of the older layout keep their description below "TavixFlash/Data": its title,
    // or null for a chapter of another kind.
    async oldLayoutTitle() {
      try {
        const xml = await this.fetchXml(
          fileUrl("TavixFlash/Data/tavixPresentation.xml", this.options.chapterBase));
        return childText(child(xml.documentElement, "properties"), "title");
      } catch (e) {
        return null;
      }
    }

    // The description's title, else what the page itself says (the course page writes the
    // course name); a page that knows none hides its title bar rather than show it empty.
    showTitle(title) {
      const node = this.options.titleNode;
      if (title && node && !node.textContent.trim()) node.textContent = title;
      if (title && !doc.title.trim()) doc.title = title;
      if (!node) return;
      if (!node.textContent.trim() && doc.title.trim()) node.textContent = doc.title.trim();
      doc.documentElement.classList.toggle("tvx-notitle", !node.textContent.trim());
    }

    startSession() {
      const api = findApi(global);
      if (!api) return;  // no LMS: the player plays the same, silently
      const session = new LmsSession(api, this.config.passPercent);
      if (!session.begin()) return;
      this.session = session;
      const end = () => session.finish(this.group ? this.group.time : 0, this.duration());
      global.addEventListener("pagehide", end);
      global.addEventListener("beforeunload", end);
      global.setInterval(() => {
        if (this.group) session.commit(this.group.time, this.duration());
      }, this.config.commitInterval * 1000);
    }

    duration() {
      const d = this.group ? this.group.duration : NaN;
      return Number.isFinite(d) && d > 0 ? d : this.description.totalTime;
    }

    // The recordings this chapter has: the camera (and its sound) and the screen.
    recordings() {
      const o = this.options;
      const list = [];
      const add = (kind, path) => {
        const p = chapterPath(path);
        if (p) list.push({ kind: kind, url: fileUrl(p, o.chapterBase) });
      };
      add("camera", this.description.video);
      add("screen", this.description.screen);
      return list;
    }

    build() {
      const d = this.description;
      const o = this.options;
      this.player = el("div", "tvx-player");
      if (this.config.videoRight) this.player.classList.add("tvx-right");
      this.recs = this.recordings().map((rec) => {
        const video = el("video", "tvx-video");
        video.preload = "metadata";
        video.playsInline = true;
        video.dataset.kind = rec.kind;
        rec.video = video;
        video.addEventListener("error", () => this.dropRecording(rec));
        return rec;
      });
      this.bigKind = "screen";  // the screen large, the camera small
      for (const rec of this.recs) {
        rec.video.addEventListener("click", () => {
          if (rec.video.classList.contains("tvx-small")) this.swap();
          else this.toggle();
        });
        this.player.appendChild(rec.video);
      }
      const seek = (t) => {
        if (!this.group) return;
        this.group.seek(t);
        if (this.group.paused) this.play();
      };
      const panes = [];
      const makeLists = () => {
        const lists = [];
        if (d.slides.length) {
          const slides = new EntryList(d.slides, (slide, i) => this.slideItem(slide, i), seek);
          lists.push({ label: "幻灯片", list: slides });
        }
        if (d.chapters.length) {
          const chapters = new EntryList(d.chapters, (chapter) => {
            const item = el("li", "tvx-chapter");
            item.append(el("span", "tvx-item-title", chapter.title),
                        el("span", "tvx-item-time", formatClock(chapter.time)));
            return item;
          }, seek);
          lists.push({ label: "章节", list: chapters });
        }
        return lists;
      };
      for (const entry of makeLists()) {
        this.lists.push(entry.list);
        panes.push({ label: entry.label, node: entry.list.node });
      }
      const course = this.config.navigates;
      if (course.length > 1) panes.push({ label: "课程目录", node: this.courseList(course) });
      if (d.unread) {
        const text = global.location.protocol === "file:"
          ? "浏览器未允许读取课程文件，幻灯片和章节列表需要通过网络服务器打开课程后才能显示。"
          : "未能读取本章的课程描述文件，幻灯片和章节列表无法显示。";
        panes.push({ label: "提示", node: el("p", "tvx-side-note", text) });
      }
      if (panes.length) {
        this.side = new SidePanel(panes);
        this.player.appendChild(this.side.node);
      }
      this.player.appendChild(this.controlBar());
      this.startButton = button("tvx-start", "播放", "play");
      this.startButton.hidden = true;
      this.startButton.addEventListener("click", () => this.play());
      this.player.appendChild(this.startButton);
      this.noticeNode = el("div", "tvx-notice");
      this.noticeNode.hidden = true;
      this.player.appendChild(this.noticeNode);
      this.root.replaceChildren(this.player);
      this.layout();

      // The narrow screen's player: the mobile recording with the same lists below it.
      const m = o.mobile;
      if (m && m.video) {
        m.video.playsInline = true;
        m.video.removeAttribute("autoplay");  // the player starts it where it must start
        this.mobileStart = button("tvx-start tvx-mobile-start", "播放", "play");
        this.mobileStart.hidden = true;
        this.mobileStart.addEventListener("click", () => this.play());
        m.wrap.appendChild(this.mobileStart);
        const lists = makeLists();
        if (lists.length) {
          const mobileSide = new SidePanel(lists.map((e) => ({ label: e.label, node: e.list.node })));
          mobileSide.node.classList.add("tvx-mobile-side");
          m.wrap.appendChild(mobileSide.node);
          for (const e of lists) this.lists.push(e.list);
        }
        const wait = (on) => m.wrap.classList.toggle("tvx-waiting", on);
        m.video.addEventListener("waiting", () => wait(true));
        m.video.addEventListener("loadstart", () => wait(!!m.video.getAttribute("src")));
        for (const type of ["canplay", "playing", "pause", "error"]) {
          m.video.addEventListener(type, () => wait(false));
        }
        m.video.addEventListener("error", () => this.nextMobileSource());
      }
    }

    slideItem(slide, index) {
      const item = el("li", "tvx-slide");
      const picture = el("img", "tvx-thumb");
      picture.alt = "";
      picture.loading = "lazy";
      const fallback = new URL("model/images/nothumb.png", this.options.courseBase).href;
      const path = chapterPath(slide.thumb);
      picture.src = path ? fileUrl(path, this.options.chapterBase) : fallback;
      picture.addEventListener("error", () => {
        if (picture.src !== fallback) picture.src = fallback;
      });
      const text = el("span", "tvx-item-text");
      text.append(el("span", "tvx-item-title", slide.title || "第 " + (index + 1) + " 页"),
                  el("span", "tvx-item-time", formatClock(slide.time)));
      item.append(picture, text);
      return item;
    }

    courseList(navigates) {
      const list = el("ul", "tvx-list");
      for (const entry of navigates) {
        const item = el("li", "tvx-item tvx-course-chapter");
        const link = el("a", "tvx-item-text");
        link.href = fileUrl(entry.path + "/index.html", this.options.courseBase);
        link.append(el("span", "tvx-item-title", entry.title || entry.path),
                    el("span", "tvx-item-time",
                       Number.isFinite(entry.duration) ? formatClock(entry.duration) : ""));
        if (entry.path === this.options.chapterFolder) item.classList.add("tvx-current");
        item.appendChild(link);
        list.appendChild(item);
      }
      return list;
    }

    controlBar() {
      const bar = el("div", "tvx-bar");
      this.playButton = button("tvx-play", "播放", "play");
      this.playButton.addEventListener("click", () => this.toggle());
      this.timeText = el("span", "tvx-time", "00:00 / 00:00");
      this.seekBar = el("div", "tvx-seek");
      this.seekBar.setAttribute("role", "slider");
      this.seekBar.setAttribute("aria-label", "播放进度");
      this.seekFill = el("div", "tvx-seek-fill");
      this.seekMarks = el("div", "tvx-seek-marks");
      this.seekBar.append(this.seekFill, this.seekMarks);
      const seekTo = (e) => {
        const box = this.seekBar.getBoundingClientRect();
        const d = this.duration();
        if (this.group && box.width > 0 && d > 0) {
          this.group.seek(Math.min(1, Math.max(0, (e.clientX - box.left) / box.width)) * d);
        }
      };
      this.seekBar.addEventListener("pointerdown", (e) => {
        this.seekBar.setPointerCapture(e.pointerId);
        seekTo(e);
      });
      this.seekBar.addEventListener("pointermove", (e) => {
        if (this.seekBar.hasPointerCapture(e.pointerId)) seekTo(e);
      });
      this.rateButton = el("button", "tvx-btn tvx-rate", "1.0×");
      this.rateButton.type = "button";
      this.rateButton.title = "播放速度";
      this.rateButton.addEventListener("click", () => {
        if (!this.group) return;
        const next = RATES[(RATES.indexOf(this.group.clock.playbackRate) + 1) % RATES.length];
        this.group.clock.playbackRate = next;
      });
      this.muteButton = button("tvx-mute", "静音", "sound");
      this.muteButton.addEventListener("click", () => {
        this.muted = !this.muted;
        if (this.group) this.group.clock.muted = this.muted;
      });
      this.swapButton = button("tvx-swap", "切换画面", "swap");
      this.swapButton.addEventListener("click", () => this.swap());
      const full = button("tvx-full", "全屏", "full");
      full.hidden = !this.player.requestFullscreen;
      full.addEventListener("click", () => {
        if (doc.fullscreenElement) doc.exitFullscreen();
        else this.player.requestFullscreen().catch(() => {});
      });
      bar.append(this.playButton, this.timeText, this.seekBar, this.rateButton, this.muteButton,
                 this.swapButton, full);
      doc.addEventListener("keydown", (e) => {
        if (this.mode !== "desktop" || !this.group || e.altKey || e.ctrlKey || e.metaKey) return;
        const target = e.target && e.target.nodeName;
        if (/^(BUTTON|INPUT|A|SELECT|TEXTAREA|LI)$/.test(target)) return;
        if (e.key === " ") this.toggle();
        else if (e.key === "ArrowLeft") this.group.seek(this.group.time - 5);
        else if (e.key === "ArrowRight") this.group.seek(this.group.time + 5);
        else return;
        e.preventDefault();
      });
      return bar;
    }

    // Classes that place the recordings and the panel; the style sheet lays them out.
    layout() {
      const two = this.recs.length === 2;
      const p = this.player;
      p.classList.toggle("tvx-two", two);
      p.classList.toggle("tvx-one", this.recs.length === 1);
      p.classList.toggle("tvx-noside", !two && !this.side);
      for (const rec of this.recs) {
        const big = !two || rec.kind === this.bigKind;
        rec.video.classList.toggle("tvx-big", big);
        rec.video.classList.toggle("tvx-small", !big);
        rec.video.title = big ? "" : "点击切换画面";
      }
      this.swapButton.hidden = !two;
      this.drawMarks();
    }

    swap() {
      if (this.recs.length !== 2) return;
      this.bigKind = this.bigKind === "screen" ? "camera" : "screen";
      this.layout();
    }

    // A recording that cannot be played leaves the layout; the others play on alone.
    dropRecording(rec) {
      const index = this.recs.indexOf(rec);
      if (index < 0) return;
      const wasActive = this.mode === "desktop";
      const time = this.group ? this.group.time : this.startAt;
      const playing = this.group && !this.group.paused;
      this.recs.splice(index, 1);
      rec.video.remove();
      if (this.desktopGroup) this.desktopGroup.dispose();
      this.desktopGroup = null;
      this.layout();
      if (wasActive) this.activate("desktop", time, playing);
    }

    notice(text) {
      if (!this.noticeNode) {
        this.root.replaceChildren(el("div", "tvx-notice tvx-alone", text));
        return;
      }
      this.noticeNode.textContent = text;
      this.noticeNode.hidden = false;
      this.startButton.hidden = true;
    }

    // The clock of the desktop layout is the camera when there is one: it carries the sound.
    makeDesktopGroup() {
      const ordered = this.recs.filter((rec) => rec.kind === "camera")
        .concat(this.recs.filter((rec) => rec.kind !== "camera"));
      for (const rec of ordered) {
        if (!rec.video.getAttribute("src")) rec.video.src = rec.url;
      }
      const videos = ordered.map((rec) => rec.video);
      return new MediaGroup(videos[0], videos.slice(1));
    }

    mobileSources() {
      const d = this.description;
      const urls = [];
      const add = (path) => {
        const p = chapterPath(path);
        const url = p && fileUrl(p, this.options.chapterBase);
        if (url && !urls.includes(url)) urls.push(url);
      };
      // The mobile copy exists only beside two recordings; otherwise the one recording plays.
      if (d.video && d.screen) add(d.screenMobile || "data/screen_mobile.mp4");
      add(d.screen);
      add(d.video);
      return urls;
    }

    nextMobileSource() {
      const video = this.options.mobile.video;
      const urls = this.mobileSources();
      const next = urls[urls.indexOf(video.getAttribute("src")) + 1];
      if (!next) return;
      const time = this.mobileGroup ? this.mobileGroup.pendingSeek : NaN;
      video.src = next;
      if (this.mode === "mobile") this.activate("mobile", Number.isFinite(time) ? time : this.startAt, true);
    }

    makeMobileGroup() {
      const video = this.options.mobile.video;
      const first = this.mobileSources()[0];
      if (first && !video.getAttribute("src")) video.src = first;
      return new MediaGroup(video, []);
    }

    // Desktop or narrow screen; the position and the playing state move along.
    setMode(wanted, first) {
      const mode = wanted === "mobile" && this.options.mobile ? "mobile" : "desktop";
      if (mode === this.mode) return;
      const time = first || !this.group ? this.startAt : this.group.time;
      const playing = first || (this.group && !this.group.paused);
      if (this.group) this.group.pause();
      this.mode = mode;
      doc.documentElement.classList.toggle("tvx-mobile", mode === "mobile");
      this.activate(mode, time, playing);
    }

    activate(mode, time, playing) {
      if (mode === "mobile") {
        this.mobileGroup = this.mobileGroup || this.makeMobileGroup();
        this.group = this.mobileGroup;
      } else {
        if (!this.recs.length) {
          this.notice("无法播放本章的录像。");
          return;
        }
        this.desktopGroup = this.desktopGroup || this.makeDesktopGroup();
        this.group = this.desktopGroup;
      }
      // A recording that was a follower (muted) may be the clock now: the sound goes with it.
      this.group.clock.muted = this.muted;
      this.watch(this.group);
      this.group.seek(time);
      this.lastTime = NaN;
      if (playing) this.play();
      this.refresh();
    }

    // Every clock reports its time to the lists, the bar and the LMS while it is active.
    watch(group) {
      if (group.watched) return;
      group.watched = true;
      const clock = group.clock;
      const active = () => this.group === group;
      const update = () => { if (active()) this.refresh(); };
      for (const type of ["timeupdate", "play", "pause", "seeked", "durationchange",
                          "loadedmetadata", "ratechange", "volumechange", "ended"]) {
        clock.addEventListener(type, update);
      }
      clock.addEventListener("seeking", () => { if (active()) this.lastTime = NaN; });
      // The narrow screen's own controls may mute it too.
      clock.addEventListener("volumechange", () => { if (active()) this.muted = clock.muted; });
      clock.addEventListener("timeupdate", () => {
        if (!active()) return;
        const t = clock.currentTime;
        const step = t - this.lastTime;
        if (this.session && !clock.seeking && step > 0 &&
            step <= 1.5 * Math.max(1, clock.playbackRate)) {
          this.session.played(this.lastTime, t, this.duration());
        }
        this.lastTime = t;
      });
    }

    play() {
      const group = this.group;
      const starts = [this.startButton, this.mobileStart];
      return group.play().then(() => {
        for (const b of starts) if (b) b.hidden = true;
      }, () => {
        // The browser wants a click first: show the big play button.
        if (this.group !== group) return;
        const start = this.mode === "mobile" ? this.mobileStart : this.startButton;
        if (start && this.noticeNode.hidden) start.hidden = false;
      });
    }

    toggle() {
      if (!this.group) return;
      if (this.group.paused) this.play();
      else this.group.pause();
    }

    refresh() {
      const g = this.group;
      const t = g.time;
      for (const list of this.lists) list.follow(t);
      if (this.mode !== "desktop") return;
      const d = this.duration();
      this.timeText.textContent = formatClock(t) + " / " + formatClock(d);
      this.seekFill.style.width = (d > 0 ? Math.min(100, (t / d) * 100) : 0) + "%";
      this.seekBar.setAttribute("aria-valuenow", String(Math.floor(t)));
      setIcon(this.playButton, g.paused ? "play" : "pause");
      this.playButton.title = g.paused ? "播放" : "暂停";
      setIcon(this.muteButton, g.clock.muted ? "mute" : "sound");
      this.rateButton.textContent = g.clock.playbackRate.toFixed(g.clock.playbackRate % 0.5 ? 2 : 1) + "×";
      if (!g.paused) this.startButton.hidden = true;
      if (this.marksFor !== d) this.drawMarks();
    }

    // Ticks on the progress bar where the slides begin.
    drawMarks() {
      if (!this.seekMarks) return;
      const d = this.duration();
      this.marksFor = d;
      this.seekMarks.replaceChildren();
      if (!(d > 0)) return;
      for (const slide of this.description.slides) {
        if (slide.time <= 0 || slide.time >= d) continue;
        const mark = el("span", "tvx-seek-mark");
        mark.style.left = (slide.time / d) * 100 + "%";
        mark.title = slide.title;
        this.seekMarks.appendChild(mark);
      }
    }
  }

  global.TavixPlayer = {
    // Starts the player in `options.root` (see Player for the options); the promise of its
    // start.
    start: function (options) {
      return new Player(options).start();
    },
    // The readers and rules, for the player's tests.
    internals: {
      parseTime: parseTime, formatClock: formatClock, parseAnchor: parseAnchor,
      formatSessionTime: formatSessionTime, parseXml: parseXml, readDescription: readDescription,
      readConfig: readConfig, chapterPath: chapterPath, fileUrl: fileUrl,
      entryIndexAt: entryIndexAt, WatchedSeconds: WatchedSeconds, findApi: findApi,
    },
  };
})(window);
